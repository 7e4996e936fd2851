#include "app/search/volumes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/search/on_disk.h"
#include "app/search/recognisers.h"

namespace app {

namespace {

// Strong marks first: a sector that carries one is that structure, whatever else it holds.
constexpr Scheme kSchemes[] = {
    {"gpt", 0, "EFI PART", 0, 1, recognise::Gpt},
    {"luks", 0, "LUKS\xBA\xBE", 0, 1, recognise::Luks},
    {"luks2 second header", 0, "SKUL\xBA\xBE", 0, 1, recognise::Luks2Secondary},
    {"lvm2", 0, "LABELONE", 0, 1, recognise::Lvm2},
    // The free-space header of the group follows one sector (of up to 4 KiB) on.
    {"xfs", 0, "XFSB", 0, 9, recognise::Xfs},
    {"btrfs", 64, "_BHRfS_M", 0, 2, recognise::Btrfs},
    // The header lies five sectors before the magic, in the same page.
    {"swap", 502, "SWAPSPACE2", 5, 1, recognise::Swap},
    // Boot sectors: each recogniser looks for its own name at byte 3.
    {"ntfs", 510, "\x55\xAA", 0, 1, recognise::Ntfs},
    {"exfat", 510, "\x55\xAA", 0, 1, recognise::ExFat},
    {"ext", 56, "\x53\xEF", 0, 1, recognise::Ext},
    {"fat", 510, "\x55\xAA", 0, 1, recognise::Fat},
    {"mbr", 510, "\x55\xAA", 0, 1, recognise::PartitionTable},
};

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// The marks are compared as little-endian words loaded from the sector.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t Word(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

}  // namespace

std::span<const uint8_t> Sectors::Get(uint64_t lba, uint64_t count) const {
  const uint64_t have = bytes.size() / kSectorBytes;
  if (lba < first || lba - first > have || count > have - (lba - first)) return {};
  return bytes.subspan((lba - first) * kSectorBytes, count * kSectorBytes);
}

std::span<const Scheme> Schemes() {
  return kSchemes;
}

uint32_t MaxBefore() {
  uint32_t m = 0;
  for (const Scheme& s : kSchemes) m = std::max(m, s.before);
  return m;
}
uint32_t MaxAfter() {
  uint32_t m = 0;
  for (const Scheme& s : kSchemes) m = std::max(m, s.after);
  return m;
}

bool MaySpot(const uint8_t* s) {
  // The first four bytes of each mark, at its offset; the test of the table checks that
  // every scheme is caught here.
  // Every comparison is made and the results or'd, so that a sector costs one branch.
  const uint32_t head = Load32(s);
  const auto bit = [](bool b) { return static_cast<unsigned>(b); };
  const unsigned any = bit(Load16(s + 510) == 0xAA55) | bit(Load16(s + 56) == 0xEF53) |
                       bit(Load32(s + 64) == Word("_BHR")) | bit(Load32(s + 502) == Word("SWAP")) |
                       bit(head == Word("EFI ")) | bit(head == Word("LUKS")) |
                       bit(head == Word("SKUL")) | bit(head == Word("LABE")) |
                       bit(head == Word("XFSB"));
  return any != 0;
}

std::optional<Found> Recognise(const Sectors& s, uint64_t lba, uint64_t total, bool* needMore) {
  const auto sector = s.Get(lba);
  if (sector.empty()) return std::nullopt;
  const uint64_t have = s.first + s.bytes.size() / kSectorBytes;
  for (const Scheme& scheme : kSchemes) {
    if (!on_disk::TextAt(sector, scheme.markAt, scheme.mark)) continue;
    const uint64_t from = lba >= scheme.before ? lba - scheme.before : 0;
    const uint64_t to = std::min(total, lba + scheme.after);
    if (needMore != nullptr && (from < s.first || to > have)) {
      *needMore = true;
      return std::nullopt;
    }
    if (auto f = scheme.recognise(s, lba)) return f;
  }
  if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  Found code;
  code.at = code.first = lba;
  return code;
}

bool IsTable(VolumeKind kind) {
  return kind == VolumeKind::Mbr || kind == VolumeKind::Ebr || kind == VolumeKind::Gpt;
}

std::string_view KindKey(VolumeKind kind) {
  static constexpr std::string_view kKeys[] = {"mbr",   "ebr",   "gpt",  "fat12", "fat16", "fat32",
                                               "ntfs",  "exfat", "ext2", "ext3",  "ext4",  "xfs",
                                               "btrfs", "swap",  "luks", "lvm2",  "boot"};
  return kKeys[static_cast<size_t>(kind)];
}

std::string_view KindName(VolumeKind kind) {
  static constexpr std::string_view kNames[] = {
      "MBR",  "EBR",  "GPT", "FAT12", "FAT16", "FAT32", "NTFS", "exFAT",    "ext2",
      "ext3", "ext4", "XFS", "btrfs", "swap",  "LUKS",  "LVM2", "Boot code"};
  return kNames[static_cast<size_t>(kind)];
}

}  // namespace app
