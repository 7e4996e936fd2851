#pragma once
// The drive geometry and the first two partition-table entries.

#include <array>
#include <cstddef>
#include <cstdint>

namespace app {

// ReadDiskLayout's modes.
inline constexpr int kGeometryMode = 0;
inline constexpr int kPartitionMode = 1;

// Slots written in kGeometryMode (slot 0 is never written).
inline constexpr int kDiskCountSlot = 1;
inline constexpr int kHeadsSlot = 2;
inline constexpr int kCylindersSlot = 3;
inline constexpr int kSectorsPerTrackSlot = 4;
inline constexpr int kTotalSectorsSlot = 5;
inline constexpr int kBytesPerSectorSlot = 6;
inline constexpr int kGeometrySlots = 7;  // a table for kGeometryMode needs 0..6

// kPartitionMode writes a PartitionEntry of 16 slots for entries 0 and 1: entry e's
// field f is slot PartitionSlot(e, f). Entry 0 overwrites the geometry slots.
inline constexpr int kPartitionEntrySlots = 16;
inline constexpr int kBootIndicator = 1;
inline constexpr int kStartHead = 2;
inline constexpr int kStartSector = 3;
inline constexpr int kStartCylinder = 4;
inline constexpr int kPartitionType = 5;
inline constexpr int kEndHead = 6;
inline constexpr int kEndSector = 7;
inline constexpr int kEndCylinder = 8;
inline constexpr int kFirstSector = 9;  // LBA of the partition's first sector
inline constexpr int kSectorCount = 10;
inline constexpr int kPartitionEntriesRead = 2;
constexpr int PartitionSlot(int entry, int field) {
  return kPartitionEntrySlots * entry + field;
}
inline constexpr int kFirstEntryType = PartitionSlot(0, kPartitionType);
inline constexpr int kFirstEntryFirstSector = PartitionSlot(0, kFirstSector);
inline constexpr int kFirstEntrySectors = PartitionSlot(0, kSectorCount);

// Slots of single-precision reals as the screens use them, and the exact total sector
// count, which single precision cannot hold for most disks.
struct DiskLayoutTable {
  std::array<float, 65> slot{};
  uint64_t exactTotal = 0;
  float& operator[](size_t i) { return slot[i]; }
  float operator[](size_t i) const { return slot[i]; }
};

bool ReadDiskLayout(DiskLayoutTable& table, int mode);

}  // namespace app
