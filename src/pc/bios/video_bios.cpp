// INT 10h: the video BIOS functions the program uses, over the adapter state and the
// colour text page.

#include <algorithm>

#include "pc/bios/services.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint8_t kCursorHiddenBit = 0x20;

// Only the stored number depends on the mode: each call puts the ROM glyphs back in both blocks,
// dropping user glyphs, and resets map select, palette and cursor before blanking the page.
void SetMode(Machine& m, uint8_t mode) {
  VideoAdapter& v = m.video();
  v.mode = mode;
  v.LoadRomFont(0);
  v.LoadRomFont(1);
  v.characterMapSelect = 0;
  v.palette = kDefaultPalette;
  v.cursor = TextCursor{};
  auto page = m.memory().TextPage();
  // A cell is its character byte followed by its attribute, hence the step of 2; 07h is light grey
  // on black.
  for (size_t i = 0; i < page.size(); i += 2) {
    page[i] = 0x20;
    page[i + 1] = 0x07;
  }
}

void ScrollUp(Machine& m, int lines, uint8_t attribute, int top, int left, int bottom, int right) {
  top = std::clamp(top, 0, kTextRows - 1);
  bottom = std::clamp(bottom, 0, kTextRows - 1);
  left = std::clamp(left, 0, kTextColumns - 1);
  right = std::clamp(right, 0, kTextColumns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // 0 clears the window
  auto page = m.memory().TextPage();
  auto cell = [&](int row, int col) -> uint8_t* { return &page[(row * kTextColumns + col) * 2]; };
  // Going down is what makes the copy in place work: lines is at least 1 here, so each source row
  // lies below its destination and is read before it is overwritten.
  for (int row = top; row <= bottom; ++row) {
    const int from = row + lines;
    for (int col = left; col <= right; ++col) {
      uint8_t* dst = cell(row, col);
      if (from <= bottom) {
        const uint8_t* src = cell(from, col);
        dst[0] = src[0];
        dst[1] = src[1];
      } else {
        dst[0] = 0x20;
        dst[1] = attribute;
      }
    }
  }
}

// Writes from the cursor without moving it. A run is not cut at the right edge: from the last
// column, a count of 3 also fills the first two cells of the next row. It stops at the end of the
// page.
void WriteCharacters(Machine& m, uint8_t ch, uint8_t attribute, uint16_t count) {
  const TextCursor& c = m.video().cursor;
  auto page = m.memory().TextPage();
  size_t at = static_cast<size_t>(c.row * kTextColumns + c.column) * 2;
  for (uint16_t i = 0; i < count && at + 1 < page.size(); ++i, at += 2) {
    page[at] = ch;
    page[at + 1] = attribute;
  }
}

void FontService(Machine& m, RegisterArray& r) {
  VideoAdapter& v = m.video();
  switch (r.Al()) {
    case 0x03:
      v.characterMapSelect = r.Bl();
      break;
    case 0x10: {  // user font: BH bytes a glyph, BL block, CX glyphs from code DX, at ES:BP
      const int block = r.Bl() & 1;
      const unsigned height = r.Bh();
      if (height == 0 || height > 32) break;
      auto data = m.memory().Block({r.es, r.bp}, static_cast<size_t>(r.cx) * height);
      if (!data) break;
      for (unsigned i = 0; i < r.cx; ++i) {
        // The sum is wider than 16 bits, so it cannot wrap to a low code. DX=250 with CX=10 loads
        // codes 250 to 255 and drops the other four.
        const unsigned code = r.dx + i;
        if (code > 255) break;
        Glyph g;
        // Cleared so that a ROM font installed later does not replace this glyph's rows.
        g.standard = false;
        // A glyph stores 16 rows: a height of 14 leaves the last two blank, while the source still
        // advances by height bytes a glyph.
        for (unsigned line = 0; line < 16; ++line) {
          g.rows[line] = line < height ? (*data)[i * height + line] : uint8_t{0};
        }
        v.blocks[block][code] = g;
      }
      break;
    }
    case 0x14:
      v.LoadRomFont(r.Bl() & 1);
      break;
    default:
      break;
  }
}

}  // namespace

void VideoService(Machine& m, RegisterArray& r) {
  VideoAdapter& v = m.video();
  switch (r.Ah()) {
    case 0x00:
      SetMode(m, r.Al() & 0x7F);
      break;
    case 0x01:
      v.cursor.visible = (r.Ch() & kCursorHiddenBit) == 0;
      v.cursor.startLine = r.Ch() & 0x1F;
      v.cursor.endLine = r.Cl() & 0x1F;
      break;
    case 0x02:
      // Function 08h indexes the page from this position with no check of its own, so the clamp
      // must stay.
      v.cursor.row = std::min<int>(r.Dh(), kTextRows - 1);
      v.cursor.column = std::min<int>(r.Dl(), kTextColumns - 1);
      break;
    case 0x03:
      r.cx = static_cast<uint16_t>(
          ((v.cursor.startLine | (v.cursor.visible ? 0 : kCursorHiddenBit)) << 8) |
          v.cursor.endLine);
      r.dx = static_cast<uint16_t>((v.cursor.row << 8) | v.cursor.column);
      break;
    case 0x06:
      ScrollUp(m, r.Al(), r.Bh(), r.Ch(), r.Cl(), r.Dh(), r.Dl());
      break;
    case 0x08: {
      const auto page = m.memory().TextPage();
      const size_t at = static_cast<size_t>(v.cursor.row * kTextColumns + v.cursor.column) * 2;
      // The character lands in AL and the attribute in AH: an A in attribute 07h reads as 0741h.
      r.ax = static_cast<uint16_t>(page[at] | (page[at + 1] << 8));
      break;
    }
    case 0x09:
      WriteCharacters(m, r.Al(), r.Bl(), r.cx);
      break;
    case 0x0F:
      r.ax = static_cast<uint16_t>((kTextColumns << 8) | v.mode);
      r.bx &= 0x00FF;
      break;
    case 0x10:
      if (r.Al() == 0x00 && r.Bl() < 16) v.palette[r.Bl()] = r.Bh() & 0x3F;
      break;
    case 0x11:
      FontService(m, r);
      break;
    default:
      break;
  }
}

}  // namespace pc
