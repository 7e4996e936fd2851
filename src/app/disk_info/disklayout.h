#pragma once
// The drive geometry and the first two partition-table entries, as the screens show and
// compute with them: single-precision values (integers above 2^24 lose their low bits),
// beside the exact total sector count.

#include <array>
#include <cstddef>
#include <cstdint>

namespace app {

enum class LayoutMode {
  Geometry,    // the first disk's geometry and the number of disks
  Partitions,  // the geometry, then the first two entries of sector 0's table
};
inline constexpr LayoutMode kGeometryMode = LayoutMode::Geometry;
inline constexpr LayoutMode kPartitionMode = LayoutMode::Partitions;

struct DriveGeometry {
  float diskCount = 0;  // the BIOS data area's count of hard disks
  float heads = 0;
  float cylinders = 0;  // with a fraction when the BIOS reported no heads
  float sectorsPerTrack = 0;
  float totalSectors = 0;
  float bytesPerSector = 0;
};

// A partition-table entry's fields, each as a real. The sector fields are 1..63: a sector
// byte above 63 gives its two top bits to the cylinder.
struct LayoutEntry {
  float boot = 0;
  float startHead = 0;
  float startSector = 0;
  float startCylinder = 0;
  float type = 0;
  float endHead = 0;
  float endSector = 0;
  float endCylinder = 0;
  float firstSector = 0;  // LBA
  float sectorCount = 0;
};
inline constexpr size_t kLayoutEntries = 2;

struct DiskLayoutTable {
  DriveGeometry geometry;
  std::array<LayoutEntry, kLayoutEntries> entries{};  // written in kPartitionMode only
  uint64_t exactTotal = 0;  // single precision cannot hold the total of most disks
};

// False when there is no disk, its parameters cannot be read, or (kPartitionMode) its
// sector 0 cannot; what could be read is filled in.
bool ReadDiskLayout(DiskLayoutTable& table, LayoutMode mode);

}  // namespace app
