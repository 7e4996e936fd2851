/*
 * Decodes a sector's partition entries into fields without checking the sector's signature or
 * judging the values.
 */
#include "app/partition_table.h"

#include <algorithm>

#include "base/little_endian.h"

namespace app {

std::array<PartitionEntry, mbr::kEntries> ReadPartitionTable(std::span<const uint8_t> sector) {
  std::array<PartitionEntry, mbr::kEntries> entries{};
  for (size_t i = 0; i < mbr::kEntries; ++i) {
    const size_t at = mbr::kTableAt + mbr::kEntryBytes * i;
    // Entry 3 ends at byte 510; in a 480-byte span entry 2 would end at 494, so entries 2 and 3
    // keep their defaults.
    if (at + mbr::kEntryBytes > sector.size()) break;
    const std::span<const uint8_t> bytes = sector.subspan(at, mbr::kEntryBytes);
    PartitionEntry& e = entries[i];
    e.boot = bytes[mbr::kBoot];
    std::copy_n(bytes.begin() + mbr::kStartChs, 3, e.startChs.begin());
    e.type = bytes[mbr::kType];
    std::copy_n(bytes.begin() + mbr::kEndChs, 3, e.endChs.begin());
    e.first = static_cast<uint32_t>(base::LoadLe(bytes, mbr::kFirstSector, 4));
    e.sectors = static_cast<uint32_t>(base::LoadLe(bytes, mbr::kSectorCount, 4));
    // Tells an empty slot from one whose type is 0 but has other bytes set.
    e.zero = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }
  return entries;
}

}  // namespace app
