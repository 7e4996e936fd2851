/*
 * Turns the machine's text page into a Frame of cells, and a Frame into the escape sequences that
 * bring the terminal up to date. BuildFrame reads the machine and settles characters, colours,
 * pointer and cursor. Present compares the result with front_, the frame it last sent, and writes
 * only what differs. It trusts row_, column_ and pen_ to mirror the terminal, so its strings must
 * be written whole and in order. TooSmall wipes the screen for a message and makes the next
 * Present repaint everything.
 */
#include "host/terminal/renderer.h"

#include <algorithm>
#include <string_view>

#include "host/palette.h"
#include "pc/machine.h"

namespace host::terminal {

namespace {

// Synchronized output: terminals that know it show a frame whole, the rest ignore it.
// A small change reaches the terminal in one write anyway and goes without it.
constexpr std::string_view kBeginFrame = "\x1b[?2026h";
constexpr std::string_view kEndFrame = "\x1b[?2026l";
constexpr size_t kSynchronizeFrom = 128;

// VGA keeps blue in bit 0 and red in bit 2, SGR the reverse; green stays in the middle. Blue 1
// becomes 4, and brown 6 becomes 3.
uint8_t AnsiOf(uint32_t vga) {
  return static_cast<uint8_t>(((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2));
}

void AppendNumber(std::string& out, uint32_t n) {
  out += std::to_string(n);
}

// Writes only the SGR parameters; the caller supplies the introducer, separators and final m. A
// flag in colour marks the mono and RGB forms, and without one it is an index 0..15: light red 12
// gives 90 + 1 = 91 in front and 101 behind.
void AppendColour(std::string& out, uint32_t colour, bool background) {
  if (colour & kMonoColour) {
    const bool on = (colour & 1) != 0;
    // In mono, bit 0 means reverse video for a background and bold for a foreground; 27 and 22
    // switch them off.
    out += background ? (on ? "7" : "27") : (on ? "1" : "22");
    return;
  }
  if (colour & kRgbColour) {
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, (colour >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (colour >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, colour & 0xFF);
    return;
  }
  const bool bright = (colour & 8) != 0;
  const uint32_t base = background ? (bright ? 100 : 40) : (bright ? 90 : 30);
  AppendNumber(out, base + AnsiOf(colour & 7));
}

// An end line above the start line counts as an underline.
CursorShape ShapeOf(const pc::TextCursor& c) {
  // Scan lines 15..16 draw a line under the character, 1..16 fill the cell.
  return (c.endLine >= c.startLine && c.endLine - c.startLine >= 7) ? CursorShape::Block
                                                                    : CursorShape::Underline;
}

}  // namespace

// U+4E2D, for example, takes the three-byte branch and becomes E4 B8 AD.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Picks the default colour with the smallest sum of squared differences over blue, green and red.
// On a tie the lower index wins, because only a smaller distance replaces the best.
uint8_t NearestVgaColour(uint8_t value) {
  const uint32_t rgb = PaletteRgb(value & 0x3F);
  uint8_t best = 0;
  long bestDistance = -1;
  for (uint8_t i = 0; i < 16; ++i) {
    const uint32_t ref = PaletteRgb(pc::kDefaultPalette[i]);
    long d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const long delta =
          static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((ref >> shift) & 0xFF);
      d += delta * delta;
    }
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

namespace {

// How light a palette value shows, in thousandths of full white.
int Lightness(uint8_t value) {
  const uint32_t rgb = PaletteRgb(value & 0x3F);
  // The weights add up to 1000, so white gives 1000 and full blue alone 114.
  return static_cast<int>(
      (((rgb >> 16) & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + (rgb & 0xFF) * 114) / 255);
}

// Without colour a cell lighter behind than in front is reverse video, and bright text on
// a dark ground is bold, so that a highlight or a button stays told apart from its ground.
void MonoColours(const pc::VideoAdapter& video, uint8_t attribute, Cell& cell) {
  const uint8_t fg = video.palette[attribute & 0x0F];
  // Bit 7 of the attribute is blink, so the background has only three bits.
  const uint8_t bg = video.palette[(attribute >> 4) & 0x07];
  // With the standard colours, attribute 70h (black on light grey) comes out reversed and 0Fh
  // (white on black) bold. Equal lightness is not reversed.
  const bool reverse = Lightness(bg) > Lightness(fg);
  const bool bold = !reverse && (NearestVgaColour(fg) & 8) != 0;
  cell.fg = kMonoColour | (bold ? 1u : 0u);
  cell.bg = kMonoColour | (reverse ? 1u : 0u);
}

}  // namespace

// Builds the whole picture afresh on each call. Cells are settled from left to right, because a
// cell must know whether its left neighbour has become a double-width character; the pointer is
// laid over the finished cells.
Frame BuildFrame(const pc::Machine& machine, const GlyphPairIndex& pairs, ColourMode mode) {
  const auto page = machine.memory().TextPage();
  const pc::VideoAdapter& video = machine.video();
  std::array<uint32_t, 16> colours{};
  // Worked out once per palette register, so the nearest-colour search does not run for every
  // cell.
  for (size_t i = 0; i < 16; ++i) {
    colours[i] = mode == ColourMode::TrueColour ? (kRgbColour | PaletteRgb(video.palette[i] & 0x3F))
                                                : NearestVgaColour(video.palette[i]);
  }

  Frame f;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const size_t at = static_cast<size_t>(row * kColumns + column) * 2;
      const uint8_t code = page[at];
      const uint8_t attribute = page[at + 1];
      Cell& cell = f.at(row, column);
      if (mode == ColourMode::None) {
        MonoColours(video, attribute, cell);
      } else {
        cell.fg = colours[attribute & 0x0F];
        cell.bg = colours[(attribute >> 4) & 0x07];
      }
      cell.blink = (attribute & 0x80) != 0;
      // The right half of a wide character prints nothing itself. It copies the left half's
      // colours, and skipping the pair search keeps it from also starting a pair with the cell
      // after it.
      if (column > 0 && f.at(row, column - 1).width == 2) {
        cell.ch = U' ';
        cell.width = 0;
        cell.fg = f.at(row, column - 1).fg;
        cell.bg = f.at(row, column - 1).bg;
        cell.blink = f.at(row, column - 1).blink;
        continue;
      }
      cell.ch = StandardGlyph(code);
      cell.width = 1;
      const int block = video.BlockForAttribute(attribute);
      const pc::Glyph& glyph = video.blocks[static_cast<size_t>(block)][code];
      // A standard glyph is already settled, and the last column has no partner to its right.
      if (glyph.standard || column + 1 >= kColumns) continue;
      // A Chinese character: this half and the next, both from the block they select.
      const uint8_t nextCode = page[at + 2];
      const int nextBlock = video.BlockForAttribute(page[at + 3]);
      // Halves drawn from different blocks stay two single cells.
      if (nextBlock != block) continue;
      const pc::Glyph& next = video.blocks[static_cast<size_t>(block)][nextCode];
      if (next.standard) continue;
      // When the pair is not in the index, the cell keeps the standard character set above.
      if (const auto wide = pairs.Find(glyph.rows, next.rows)) {
        cell.ch = *wide;
        cell.width = 2;
      }
    }
  }

  const pc::MouseDriver& mouse = machine.mouse();
  if (mouse.Visible()) {
    // The driver has 8 units to a cell both ways, matching what InputRouter sends: x = 80 is
    // column 10.
    const int row = std::clamp(mouse.Y() / 8, 0, kRows - 1);
    int column = std::clamp(mouse.X() / 8, 0, kColumns - 1);
    // On a right half the pointer steps to the left one, so the whole character is inverted. Width
    // 0 never occurs in column 0, so the column cannot go negative.
    if (f.at(row, column).width == 0) --column;
    const int width = f.at(row, column).width == 2 ? 2 : 1;
    for (int i = 0; i < width; ++i) {
      Cell& under = f.at(row, column + i);
      if (mode == ColourMode::None) {
        // Only bit 0 changes, which leaves the mono flag in place: the pointer flips reverse video
        // and drops bold.
        under.bg ^= 1;
        under.fg &= ~1u;
      } else {
        std::swap(under.fg, under.bg);
      }
    }
  }

  const pc::TextCursor& cursor = video.cursor;
  // A cursor outside the page is treated as hidden; the clamps below still keep its stored
  // position within the frame.
  f.cursorVisible = cursor.visible && cursor.row >= 0 && cursor.row < kRows && cursor.column >= 0 &&
                    cursor.column < kColumns;
  f.cursorRow = std::clamp(cursor.row, 0, kRows - 1);
  f.cursorColumn = std::clamp(cursor.column, 0, kColumns - 1);
  f.cursorShape = ShapeOf(cursor);
  return f;
}

// Moves the cursor with a short sequence and records where it now is. A position of -1 means
// unknown and leads to an absolute move.
void Renderer::MoveTo(std::string& out, int row, int column) {
  if (row == row_ && column == column_) return;
  // Forward along the same row the move is relative: from column 10 to 15 it is ESC [ 5 C, and for
  // a single column the count is left out.
  if (row == row_ && column_ >= 0 && column > column_) {
    out += "\x1b[";
    if (column - column_ > 1) AppendNumber(out, static_cast<uint32_t>(column - column_));
    out += 'C';
  } else {
    out += "\x1b[";
    // Positions count from 1 and an omitted one means 1: the top left corner is ESC [ H, and row
    // 4, column 9 is ESC [ 5;10H.
    if (row > 0 || column > 0) AppendNumber(out, static_cast<uint32_t>(row + 1));
    if (column > 0) {
      out += ';';
      AppendNumber(out, static_cast<uint32_t>(column + 1));
    }
    out += 'H';
  }
  row_ = row;
  column_ = column;
}

// Sends only the attributes that differ from the pen, in one sequence. Going from foreground 7 to
// 15 with the rest unchanged writes ESC [ 97 m.
void Renderer::SetPen(std::string& out, const Cell& c) {
  if (pen_.known && pen_.fg == c.fg && pen_.bg == c.bg && pen_.blink == c.blink) return;
  out += "\x1b[";
  bool first = true;
  auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  // With an unknown pen, 0 clears whatever was left on, and both colours follow. That reset also
  // ends blinking, so 25 is needed only for a known blinking pen.
  if (!pen_.known) {
    separate();
    out += '0';
  }
  if (!pen_.known || pen_.fg != c.fg) {
    separate();
    AppendColour(out, c.fg, false);
  }
  if (!pen_.known || pen_.bg != c.bg) {
    separate();
    AppendColour(out, c.bg, true);
  }
  if (c.blink && (!pen_.known || !pen_.blink)) {
    separate();
    out += '5';
  } else if (!c.blink && pen_.known && pen_.blink) {
    separate();
    out += "25";
  }
  out += 'm';
  pen_ = {true, c.fg, c.bg, c.blink};
}

// Returns the bytes that take the terminal from front_ to frame. Presenting the same frame again
// gives an empty string. The cursor comes last, since painting moves it.
std::string Renderer::Present(const Frame& frame) {
  std::string out;
  std::array<bool, kColumns> dirty{};
  if (!valid_) {
    // The attributes are reset before the clear, so the screen is not erased in a leftover
    // background colour.
    out += "\x1b[0m\x1b[2J";
    pen_ = {};
    row_ = column_ = -1;
  }
  for (int row = 0; row < kRows; ++row) {
    bool rowDirty = false;
    for (int c = 0; c < kColumns; ++c) {
      // When front_ is not valid, every cell counts as changed without being compared.
      dirty[static_cast<size_t>(c)] = !valid_ || !(frame.at(row, c) == front_.at(row, c));
      rowDirty = rowDirty || dirty[static_cast<size_t>(c)];
    }
    if (!rowDirty) continue;
    // A change to either cell of a double-width character repaints both, in the old
    // picture and the new, until no such neighbour is left out.
    for (bool spread = true; spread;) {
      spread = false;
      for (int c = 0; c < kColumns; ++c) {
        if (!dirty[static_cast<size_t>(c)]) continue;
        // Suppose the old picture has a wide character at 4..5 and the new one at 5..6. A change
        // at 6 marks 5, and the next pass marks 4 through the old picture; the scan runs
        // rightwards, so spreading left takes another pass.
        const bool wide = frame.at(row, c).width == 2 || front_.at(row, c).width == 2;
        const bool rightHalf = frame.at(row, c).width == 0 || front_.at(row, c).width == 0;
        if (wide && c + 1 < kColumns && !dirty[static_cast<size_t>(c + 1)]) {
          dirty[static_cast<size_t>(c + 1)] = spread = true;
        }
        if (rightHalf && c > 0 && !dirty[static_cast<size_t>(c - 1)]) {
          dirty[static_cast<size_t>(c - 1)] = spread = true;
        }
      }
    }
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = frame.at(row, c);
      // A right half is painted by the character to its left.
      if (!dirty[static_cast<size_t>(c)] || cell.width == 0) continue;
      MoveTo(out, row, c);
      SetPen(out, cell);
      AppendUtf8(out, cell.ch);
      // The terminal advances by the character's width, so a following changed cell needs no move.
      column_ += cell.width;
      // Past the last column the terminal may hold the cursor or wrap: place it again.
      if (column_ >= kColumns) row_ = column_ = -1;
    }
  }

  // row_ and column_ are where painting left the cursor, so after most changes it must be put
  // back. The position and shape of a hidden cursor are ignored.
  const bool cursorChange =
      !cursorKnown_ || frame.cursorVisible != cursorShown_ ||
      (frame.cursorVisible && (frame.cursorRow != row_ || frame.cursorColumn != column_ ||
                               !shapeKnown_ || frame.cursorShape != shape_));
  if (cursorChange) {
    if (frame.cursorVisible) {
      MoveTo(out, frame.cursorRow, frame.cursorColumn);
      if (!shapeKnown_ || frame.cursorShape != shape_) {
        // Blinking, as the PC's cursor blinks.
        out += frame.cursorShape == CursorShape::Block ? "\x1b[1 q" : "\x1b[3 q";
        shape_ = frame.cursorShape;
        shapeKnown_ = shapeSet_ = true;
      }
      // Shown only after the move, so it does not flash up at its old place.
      if (!cursorShown_ || !cursorKnown_) out += "\x1b[?25h";
    } else if (cursorShown_ || !cursorKnown_) {
      out += "\x1b[?25l";
    }
    cursorShown_ = frame.cursorVisible;
    cursorKnown_ = true;
  }
  front_ = frame;
  valid_ = true;
  if (out.size() < kSynchronizeFrom) return out;
  return std::string(kBeginFrame) + out + std::string(kEndFrame);
}

// Clears the screen and breaks the message at the terminal's width: with 20 columns, each row
// takes the next 20 characters. Text beyond the last row is dropped.
std::string Renderer::TooSmall(int rows, int columns) {
  std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
  std::string text = "hdsector needs 80x25; this terminal is " + std::to_string(columns) + "x" +
                     std::to_string(rows) + ".";
  // At least 1, so each row uses up some text even when the width is reported as 0.
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  for (int row = 0; row < rows && !text.empty(); ++row) {
    out += "\x1b[" + std::to_string(row + 1) + "H";
    out += text.substr(0, width);
    text.erase(0, std::min(width, text.size()));
  }
  // The screen no longer shows front_, so the next Present clears and repaints. The cursor is
  // recorded as hidden, which lets that call show it again.
  valid_ = false;
  cursorShown_ = false;
  cursorKnown_ = true;
  return out;
}

}  // namespace host::terminal
