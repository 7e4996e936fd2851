#pragma once
// The master boot record's partition table in its standard layout: four entries of 16
// bytes from byte 446 of the sector (an extended boot record's are laid out alike). The
// information screen and the search both read it through here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

namespace mbr {
inline constexpr size_t kTableAt = 446;
inline constexpr size_t kEntryBytes = 16;
inline constexpr size_t kEntries = 4;
// Byte offsets within an entry.
inline constexpr size_t kBoot = 0;      // 00h, or 80h for the active partition
inline constexpr size_t kStartChs = 1;  // head; sector with cylinder bits 8-9 on top; cylinder
inline constexpr size_t kType = 4;
inline constexpr size_t kEndChs = 5;
inline constexpr size_t kFirstSector = 8;   // u32, LBA
inline constexpr size_t kSectorCount = 12;  // u32
}  // namespace mbr

struct PartitionEntry {
  uint8_t boot = 0;
  std::array<uint8_t, 3> startChs{};  // as stored: head, sector byte, cylinder byte
  uint8_t type = 0;
  std::array<uint8_t, 3> endChs{};
  uint32_t first = 0;
  uint32_t sectors = 0;
  bool zero = true;  // all sixteen bytes are 0
  bool Used() const { return type != 0 && sectors != 0; }
};

// The four entries of a sector's table; a sector too short for one reads it as empty.
std::array<PartitionEntry, mbr::kEntries> ReadPartitionTable(std::span<const uint8_t> sector);

}  // namespace app
