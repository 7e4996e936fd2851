#pragma once
// The picture of the PC's text screen as terminal cells, and the bytes that bring a
// terminal from the picture it shows to a new one.

#include <array>
#include <cstdint>
#include <string>

#include "host/terminal/colour_mode.h"
#include "host/terminal/glyph_map.h"
#include "pc/devices/memory.h"

namespace pc {
class Machine;
}

namespace host::terminal {

// A colour: a VGA colour number 0..15 (shown with the nearest SGR colour), with
// kRgbColour set, 24-bit red, green and blue, or with kMonoColour set, no colour: bit 0 is
// bold for a foreground and reverse video for a background.
inline constexpr uint32_t kRgbColour = 0x01000000;
inline constexpr uint32_t kMonoColour = 0x02000000;

enum class CursorShape : uint8_t { Underline, Block };

struct Cell {
  char32_t ch = U' ';
  uint8_t width = 1;  // 2 for the left cell of a double-width character, 0 for its right cell
  bool blink = false;
  uint32_t fg = 7;
  uint32_t bg = 0;
  bool operator==(const Cell&) const = default;
};

inline constexpr int kRows = pc::kTextRows;
inline constexpr int kColumns = pc::kTextColumns;

struct Frame {
  std::array<Cell, kRows * kColumns> cells{};
  bool cursorVisible = false;
  int cursorRow = 0;  // 0-based
  int cursorColumn = 0;
  CursorShape cursorShape = CursorShape::Underline;
  bool operator==(const Frame&) const = default;

  Cell& at(int row, int column) { return cells[static_cast<size_t>(row * kColumns + column)]; }
  const Cell& at(int row, int column) const {
    return cells[static_cast<size_t>(row * kColumns + column)];
  }
};

// The nearest of the 16 VGA colours to a 6-bit palette value.
uint8_t NearestVgaColour(uint8_t value);

// Everything a person sees, taken only from the machine's state: video memory, the font
// blocks each attribute selects, the palette registers, the cursor and the mouse pointer
// (drawn as an inverted cell, never written to video memory).
Frame BuildFrame(const pc::Machine& machine, const GlyphPairIndex& pairs, ColourMode mode);

class Renderer {
 public:
  // Forgets what the terminal shows: the next frame repaints every cell and sets the
  // cursor's visibility and shape again.
  void Invalidate() {
    valid_ = false;
    cursorKnown_ = false;
    shapeKnown_ = false;
  }
  // The bytes that turn the terminal's picture into frame; empty when it already shows it.
  std::string Present(const Frame& frame);
  // A notice for a terminal too small for the screen; the next frame repaints all.
  std::string TooSmall(int rows, int columns);
  // Whether a cursor shape was ever set, so leaving must put the terminal's back.
  bool CursorShapeSet() const { return shapeSet_; }

 private:
  struct Pen {
    bool known = false;
    uint32_t fg = 0, bg = 0;
    bool blink = false;
  };
  void MoveTo(std::string& out, int row, int column);
  void SetPen(std::string& out, const Cell& c);

  Frame front_{};
  bool valid_ = false;
  Pen pen_{};
  int row_ = -1;  // where the terminal's cursor is, -1 when not known
  int column_ = -1;
  bool cursorShown_ = false;  // the set-up hides it
  bool cursorKnown_ = true;
  bool shapeKnown_ = false;
  bool shapeSet_ = false;
  CursorShape shape_ = CursorShape::Underline;
};

void AppendUtf8(std::string& out, char32_t cp);

}  // namespace host::terminal
