/*
 * Draws the PC's text screen into a picture of 32-bit pixels. The palette is resolved to sixteen
 * colours once, then each cell's code and attribute select a glyph and two of those colours, with
 * the mouse pointer applied as the cell is drawn. The text cursor comes last, painted over the
 * finished cells.
 */
#include "host/pixels/pixel_renderer.h"

#include <algorithm>
#include <array>

#include "host/palette.h"
#include "pc/machine.h"

namespace host::pixels {

namespace {

// Start and end scan lines given for an 8-line cell, as most programs give them, are
// doubled for the 16-line cell, as the BIOS's cursor emulation does.
void CursorLines(const pc::TextCursor& c, int& first, int& last) {
  first = c.startLine;
  last = c.endLine;
  if (first < 8 && last < 8) {
    first *= 2;
    last = last * 2 + 1;
  }
  // Keeps the cursor out of the row below, and on the bottom row inside the picture.
  last = std::min(last, kCellHeight - 1);
}

}  // namespace

void RenderScreen(const pc::Machine& machine, Picture& picture) {
  picture.width = kWidth;
  picture.height = kHeight;
  picture.pixels.resize(static_cast<size_t>(kWidth * kHeight));
  const auto page = machine.memory().TextPage();
  const pc::VideoAdapter& video = machine.video();
  std::array<uint32_t, 16> colours{};
  for (size_t i = 0; i < 16; ++i) colours[i] = PaletteRgb(video.palette[i] & 0x3F);

  // The pointer is one cell with its foreground and background swapped.
  const pc::MouseDriver& mouse = machine.mouse();
  // Row -1 matches no cell, so a hidden pointer swaps nothing. The driver counts 8 units per cell:
  // X 632 is column 79.
  const int pointerRow = mouse.Visible() ? std::clamp(mouse.Y() / 8, 0, pc::kTextRows - 1) : -1;
  const int pointerColumn = std::clamp(mouse.X() / 8, 0, pc::kTextColumns - 1);

  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const size_t at = static_cast<size_t>(row * pc::kTextColumns + column) * 2;
      const uint8_t code = page[at];
      const uint8_t attribute = page[at + 1];
      uint32_t fg = colours[attribute & 0x0F];
      // Only three bits pick the background, so attribute bit 7 does not change it.
      uint32_t bg = colours[(attribute >> 4) & 0x07];
      if (row == pointerRow && column == pointerColumn) std::swap(fg, bg);
      const auto& rows =
          video.blocks[static_cast<size_t>(video.BlockForAttribute(attribute))][code].rows;
      // These codes repeat their eighth dot in the ninth column so that horizontal lines join
      // across cells; other codes get background there.
      const bool lineDrawing = code >= 0xC0 && code <= 0xDF;
      uint32_t* line =
          &picture.pixels[static_cast<size_t>(row * kCellHeight * kWidth + column * kCellWidth)];
      for (int y = 0; y < kCellHeight; ++y, line += kWidth) {
        const uint8_t bits = rows[static_cast<size_t>(y)];
        for (int x = 0; x < 8; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
        line[8] = (lineDrawing && (bits & 0x01)) ? fg : bg;
      }
    }
  }

  const pc::TextCursor& cursor = video.cursor;
  // A cursor placed off the screen is skipped, since its cell would index outside the page.
  if (cursor.visible && cursor.row >= 0 && cursor.row < pc::kTextRows && cursor.column >= 0 &&
      cursor.column < pc::kTextColumns) {
    int first = 0;
    int last = 0;
    CursorLines(cursor, first, last);
    // The cursor takes the foreground colour of its cell.
    const uint8_t attribute =
        page[static_cast<size_t>(cursor.row * pc::kTextColumns + cursor.column) * 2 + 1];
    const uint32_t fg = colours[attribute & 0x0F];
    for (int y = first; y <= last; ++y) {
      uint32_t* line = &picture.pixels[static_cast<size_t>((cursor.row * kCellHeight + y) * kWidth +
                                                           cursor.column * kCellWidth)];
      std::fill(line, line + kCellWidth, fg);
    }
  }
}

Picture RenderScreen(const pc::Machine& machine) {
  Picture p;
  RenderScreen(machine, p);
  return p;
}

}  // namespace host::pixels
