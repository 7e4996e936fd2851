#pragma once
// Screen cells of the colour text page, rows and columns counted from 1, and saved
// screen rectangles.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace txtmode {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int16_t kKeepAttribute = -1;

// A saved rectangle: [0][0] width, [1][0] height, [i][2j-1] and [i][2j] the character and
// attribute of region row i (from 0), cell j (from 1). Made for a rectangle of width x
// height cells, and never under two rows, since the height lives in the second.
class RegionBuffer {
 public:
  RegionBuffer(int width, int height)
      : rows_(std::max(height, 2)),
        columns_(2 * std::max(width, 0) + 1),
        cells_(static_cast<size_t>(rows_) * columns_, 0) {}
  int16_t& at(int i, int k) { return cells_[static_cast<size_t>(i) * columns_ + k]; }
  int16_t at(int i, int k) const { return cells_[static_cast<size_t>(i) * columns_ + k]; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  int rows_;
  int columns_;
  std::vector<int16_t> cells_;
};

void ToolkitInit();
void PrintAt(int row, int column, std::string_view text, int attribute);
// One cell: the character c in the given attribute.
void PrintCharAt(int row, int column, char c, int attribute);
void SetCellAttribute(int row, int column, int attribute);
void FillAttribute(int row, int column, int width, int height, int attribute);
void FillBox(int row, int column, int width, int height, int characterCode, int attribute);
void SaveRegion(int row, int column, int width, int height, RegionBuffer& buffer);
void RestoreRegion(int row, int column, const RegionBuffer& buffer);
int ReadCellAttribute(int row, int column);
int ReadCellCharacter(int row, int column);

}  // namespace txtmode
