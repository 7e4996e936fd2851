#pragma once
// What the structures that mark a volume or a partition table say, read from their own
// bytes: each recogniser is a plain function on whole sectors, and the table of schemes
// says where in a sector each one's mark lies, so that the scan can spot them all in one
// pass and hand the few sectors around a hit to the recogniser.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/partition_table.h"
#include "base/disk_status.h"

namespace app {

using base::kSectorBytes;

enum class VolumeKind : uint8_t {
  Mbr,
  Ebr,
  Gpt,
  Fat12,
  Fat16,
  Fat32,
  Ntfs,
  ExFat,
  Ext2,
  Ext3,
  Ext4,
  Xfs,
  Btrfs,
  Swap,
  Luks,
  Lvm2,
  BootCode,  // 55h AAh at byte 510 and none of the structures above
};

// "mbr", "fat32", ... as the JSON output spells them.
std::string_view KindKey(VolumeKind kind);
// "MBR", "FAT32", "ext4", ... as the list shows them.
std::string_view KindName(VolumeKind kind);
bool IsTable(VolumeKind kind);

using Guid = std::array<uint8_t, 16>;

struct GptEntry {
  uint32_t index = 0;  // its place in the entry array, from 0
  Guid type{};
  Guid unique{};
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t attributes = 0;
  std::string name;  // from its UTF-16, non-ASCII as '?'
};

struct GptHeader {
  uint64_t myLba = 0;
  uint64_t alternateLba = 0;
  uint64_t firstUsable = 0;
  uint64_t lastUsable = 0;
  Guid diskGuid{};
  uint64_t entryLba = 0;
  uint32_t entryCount = 0;
  uint32_t entrySize = 0;
  uint32_t entryCrc = 0;
  // The sectors the entry array fills.
  uint64_t EntrySectors() const {
    return (uint64_t{entryCount} * entrySize + kSectorBytes - 1) / kSectorBytes;
  }
};

struct Gpt {
  GptHeader header;
  std::vector<GptEntry> entries;  // the used ones, in array order
};

// One structure found, and the volume (or disk, for a GPT) it marks.
struct Found {
  VolumeKind kind = VolumeKind::BootCode;
  uint64_t at = 0;       // the sector the structure was read from
  uint64_t first = 0;    // the volume's first sector, computed back from where it lies in it
  uint64_t sectors = 0;  // the exact size the structure states; 0 when it states none
  std::string label;
  std::string uuid;
  bool fromBackup = false;  // read from a copy the volume keeps of it
  // The structure reads the same at its primary place and at its copy's (FAT32, exFAT,
  // NTFS): whether at is the one or the other is settled by a landmark (SettleStart).
  bool copyUndecided = false;
  uint64_t copyAt = 0;      // where that copy lies, counted from the first sector
  uint64_t landmarkAt = 0;  // counted from the first sector; see LandmarkHolds
  // Sectors from the first whose 55h AAh belong to this volume (FSInfo, extended boot
  // sectors, boot code; all of an encrypted one): folded, not counted as other boot code.
  uint64_t bootRegion = 0;
  std::array<PartitionEntry, 4> entries{};  // MBR and EBR
  Gpt gpt;  // a GPT header, and its entries once read (ReadGptEntries)
};

// Consecutive whole sectors read from the disk.
struct Sectors {
  std::span<const uint8_t> bytes;
  uint64_t first = 0;  // the sector of bytes[0]
  // count sectors from lba, or an empty span when not all of them are here.
  std::span<const uint8_t> Get(uint64_t lba, uint64_t count = 1) const;
};

struct Scheme {
  std::string_view name;
  // The mark that spots it: these bytes at this offset of a sector.
  uint32_t markAt;
  std::string_view mark;
  // The sectors the recogniser reads, around the one that carries the mark.
  uint32_t before, after;
  // The sector at lba carries the mark; s holds [lba - before, lba + after) as far as the
  // disk reaches.
  std::optional<Found> (*recognise)(const Sectors& s, uint64_t lba);
};

// In the order they are tried: the first that recognises a sector names it.
std::span<const Scheme> Schemes();
// The widest window any scheme reads, in sectors before and after the marked one.
uint32_t MaxBefore();
uint32_t MaxAfter();

// A cheap first look at the marks of every scheme but the boot-sector signature (at most
// a few loads): false means no scheme's mark is in this sector.
bool MaySpot(const uint8_t* sector);

// What the sector at lba of a disk of total sectors is: the first scheme whose mark it
// carries and whose recogniser accepts it, BootCode for a 55h AAh that none accepts,
// nothing otherwise. When a scheme's window around lba reaches past s, nothing, with
// needMore set (if given): the caller reads the window and asks again.
std::optional<Found> Recognise(const Sectors& s, uint64_t lba, uint64_t total = UINT64_MAX,
                               bool* needMore = nullptr);

// The GPT entry array of header h, checked against its CRC32; the used entries decoded.
std::optional<std::vector<GptEntry>> DecodeGptEntries(const GptHeader& h,
                                                      std::span<const uint8_t> array);
// "EFI system", "Linux swap", ... for the common types; empty for the others.
std::string_view GptTypeName(const Guid& type);
std::string GuidText(const Guid& g);  // the mixed-endian text form
std::optional<Guid> GuidFromText(std::string_view text);

// Whether the sector at f.first + f.landmarkAt holds what a FAT32, exFAT or NTFS volume
// starting at f.first keeps there (its FAT, its master file table).
bool LandmarkHolds(const Found& f, std::span<const uint8_t> sector);

}  // namespace app
