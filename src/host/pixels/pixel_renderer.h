#pragma once
// The text page as a VGA draws it at 720x400: 9x16 cells, each glyph from the font block
// its attribute selects, the ninth column of the line-drawing codes C0h..DFh repeating the
// eighth, colours through the 16 palette registers, the text cursor and the mouse pointer.
// Blinking cells are shown steady. Reads only the machine's state.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {
class Machine;
}

namespace host::pixels {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kWidth = 80 * kCellWidth;
inline constexpr int kHeight = 25 * kCellHeight;

// Pixels row by row, each 0x00RRGGBB.
struct Picture {
  int width = kWidth;
  int height = kHeight;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth * kHeight));
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  bool operator==(const Picture&) const = default;
};

// Draws into picture (reusing its storage). The standard glyphs are blank unless the
// machine has a ROM font installed.
void RenderScreen(const pc::Machine& machine, Picture& picture);
Picture RenderScreen(const pc::Machine& machine);

}  // namespace host::pixels
