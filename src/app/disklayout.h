#pragma once
// The drive geometry and the first two partition-table entries, and the disk
// information screen.

#include <array>
#include <cstddef>
#include <cstdint>

namespace app {

inline constexpr int kGeometryMode = 0;
inline constexpr int kPartitionMode = 1;

// Slots of single-precision reals as the screens use them, and the exact total sector
// count, which single precision cannot hold for most disks.
struct DiskLayoutTable {
  std::array<float, 65> slot{};
  uint64_t exactTotal = 0;
  float& operator[](size_t i) { return slot[i]; }
  float operator[](size_t i) const { return slot[i]; }
};

bool ReadDiskLayout(DiskLayoutTable& table, int mode);
void ShowDiskInfo();

}  // namespace app
