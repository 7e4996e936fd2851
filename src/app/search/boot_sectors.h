#pragma once
// What a sector that ends in 55h AAh is: a partition table, the boot sector of a file
// system, or other boot code, read from its own bytes; and the search's candidates with
// the backups that file systems keep of their boot sectors folded into their primaries.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace app {

enum class SectorKind { PartitionTable, Fat12, Fat16, Fat32, Ntfs, ExFat, BootCode };

struct PartitionEntry {
  uint8_t boot = 0;
  uint8_t type = 0;
  uint32_t first = 0;
  uint32_t sectors = 0;
  bool Used() const { return type != 0 && sectors != 0; }
};

struct SectorClass {
  SectorKind kind = SectorKind::BootCode;
  // The volume's size in 512-byte sectors (0 when the sector does not say); for a
  // partition table, the four entries instead.
  uint64_t sectors = 0;
  std::string label;  // the volume label, blanks trimmed
  std::array<PartitionEntry, 4> entries{};
  // Where a copy of this boot sector lies, counted from it (0: none kept).
  uint64_t backupAt = 0;
};

// sector: the 512 bytes of a sector whose bytes 510 and 511 are 55h AAh.
SectorClass ClassifySector(std::span<const uint8_t, 512> sector);

struct Candidate {
  uint64_t lba = 0;
  SectorClass what;
  bool inTable = false;    // entry 0 or 1 of the partition table starts a partition here
  uint64_t backupLba = 0;  // a folded backup of this boot sector; 0 when none was found
};

// Folds each boot sector's backup into its primary when both were found; the list stays
// in sector order. tableStarts: the first sectors of entries 0 and 1 of sector 0's table.
void FoldAndMark(std::vector<Candidate>& candidates, std::span<const uint64_t> tableStarts);

// "FAT16", "Partition table", ...
std::string KindName(SectorKind kind);

}  // namespace app
