#include "txtmode/screen.h"

#include <algorithm>
#include <string>

#include "mouse/mouse.h"
#include "program/program.h"
#include "txtmode/console.h"

namespace txtmode {

namespace {

// Byte offset of a cell in the text page. A run that passes column 80 goes on at the
// next row, as video memory does; nothing is written past the page.
int Offset(int row, int column) {
  return (row - 1) * 160 + (column - 1) * 2;
}

// A cell (character and attribute) lies on the page.
bool OnPage(int offset) {
  return offset >= 0 && offset + 1 < static_cast<int>(pc::kTextPageBytes);
}
// A single byte lies on the page.
bool ByteOnPage(int offset) {
  return offset >= 0 && offset < static_cast<int>(pc::kTextPageBytes);
}

uint8_t& VideoByte(int offset) {
  return program::Current().TextPage()[static_cast<size_t>(offset)];
}

}  // namespace

void ToolkitInit() {
  ClearScreen();
  SelectTextMode();
  mouse::MouseShow();
  SetTextCursor(CursorChange{.visible = false, .startLine = 15, .endLine = 16});
  FillAttribute(1, 1, kColumns, kRows, 0x17);
}

void PrintAt(int row, int column, std::string_view text, int attribute) {
  int o = Offset(row, column);
  for (char c : text) {
    if (OnPage(o)) {
      VideoByte(o) = static_cast<uint8_t>(c);
      if (attribute != kKeepAttribute) VideoByte(o + 1) = static_cast<uint8_t>(attribute);
    }
    o += 2;
  }
}

void PrintCharAt(int row, int column, char c, int attribute) {
  PrintAt(row, column, std::string_view(&c, 1), attribute);
}

void SetCellAttribute(int row, int column, int attribute) {
  const int o = Offset(row, column);
  if (OnPage(o)) VideoByte(o + 1) = static_cast<uint8_t>(attribute);
}

void FillAttribute(int row, int column, int width, int height, int attribute) {
  for (int r = row; r < row + height; ++r) {
    for (int c = column; c < column + width; ++c) SetCellAttribute(r, c, attribute);
  }
}

void FillBox(int row, int column, int width, int height, int characterCode, int attribute) {
  if (width <= 0) return;
  const std::string line(static_cast<size_t>(width), static_cast<char>(characterCode));
  for (int r = row; r < row + height; ++r) PrintAt(r, column, line, attribute);
}

void SaveRegion(int row, int column, int width, int height, RegionBuffer& buffer) {
  // A rectangle larger than its buffer keeps what fits: never a write past the buffer.
  height = std::clamp(height, 0, buffer.rows());
  width = std::clamp(width, 0, (buffer.columns() - 1) / 2);
  buffer.at(0, 0) = static_cast<int16_t>(width);
  buffer.at(1, 0) = static_cast<int16_t>(height);
  for (int i = 0; i < height; ++i) {
    const int o = Offset(row + i, column);
    for (int k = 1; k <= 2 * width; ++k) {
      const int at = o + k - 1;
      buffer.at(i, k) = ByteOnPage(at) ? VideoByte(at) : 0;
    }
  }
}

void RestoreRegion(int row, int column, const RegionBuffer& buffer) {
  const int width = std::clamp<int>(buffer.at(0, 0), 0, (buffer.columns() - 1) / 2);
  const int height = std::clamp<int>(buffer.at(1, 0), 0, buffer.rows());
  for (int i = 0; i < height; ++i) {
    const int o = Offset(row + i, column);
    for (int k = 1; k <= 2 * width; ++k) {
      const int at = o + k - 1;
      if (ByteOnPage(at)) VideoByte(at) = static_cast<uint8_t>(buffer.at(i, k) & 0xFF);
    }
  }
}

int ReadCellAttribute(int row, int column) {
  const int o = Offset(row, column);
  return OnPage(o) ? VideoByte(o + 1) : 0;
}

int ReadCellCharacter(int row, int column) {
  const int o = Offset(row, column);
  return OnPage(o) ? VideoByte(o) : 0;
}

}  // namespace txtmode
