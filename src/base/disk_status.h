#pragma once
// What the disk BIOS, its disks and the program agree on: the sector size, the statuses
// (the BIOS's AH codes) and the bounds of a disk.

#include <cstdint>

namespace base {

namespace disk_status {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kBadParameter = 0x01;
inline constexpr uint8_t kWriteProtected = 0x03;
// Also a sector outside the disk: it cannot be found.
inline constexpr uint8_t kSectorNotFound = 0x04;
inline constexpr uint8_t kUncorrectable = 0x10;  // a medium error on reading
inline constexpr uint8_t kTimeout = 0x80;
inline constexpr uint8_t kNotReady = 0xAA;
inline constexpr uint8_t kUndefined = 0xBB;
inline constexpr uint8_t kWriteFault = 0xCC;
// Ours, not the BIOS's: the undo journal could not take the old sectors, so the write was
// not made.
inline constexpr uint8_t kJournalFailed = 0xE5;
// Ours too: the sector of a rescued image that its rescue map calls bad, or not rescued
// yet; the image holds no data of the disk for it.
inline constexpr uint8_t kMappedBad = 0xE6;
inline constexpr uint8_t kMappedNotRescued = 0xE7;
}  // namespace disk_status

inline constexpr uint32_t kSectorBytes = 512;

// True when count sectors from lba lie inside a disk of the given size (no wrap-around).
inline bool InsideDisk(uint64_t lba, uint64_t count, uint64_t sectors) {
  return lba <= sectors && count <= sectors - lba;
}

}  // namespace base
