#include "app/search/boot_sectors.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/little_endian.h"

namespace app {

namespace {

constexpr size_t kTableAt = 446;
constexpr uint64_t kSectorBytes = 512;

uint16_t Le16(std::span<const uint8_t, 512> s, size_t at) {
  return static_cast<uint16_t>(base::LoadLe(s, at, 2));
}
uint32_t Le32(std::span<const uint8_t, 512> s, size_t at) {
  return static_cast<uint32_t>(base::LoadLe(s, at, 4));
}
uint64_t Le64(std::span<const uint8_t, 512> s, size_t at) {
  return base::LoadLe(s, at, 8);
}

bool TextAt(std::span<const uint8_t, 512> s, size_t at, std::string_view text) {
  return std::memcmp(s.data() + at, text.data(), text.size()) == 0;
}

std::string Label(std::span<const uint8_t, 512> s, size_t at) {
  std::string label(reinterpret_cast<const char*>(s.data() + at), 11);
  for (char& c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  label.erase(label.find_last_not_of(' ') + 1);
  return label == "NO NAME" ? std::string() : label;
}

bool PowerOfTwo(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// A jump to the boot code, as every FAT, NTFS and exFAT boot sector starts.
bool StartsWithJump(std::span<const uint8_t, 512> s) {
  return (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
}

// A FAT boot sector: a sound BIOS parameter block, the kind from the cluster count.
bool ClassifyFat(std::span<const uint8_t, 512> s, SectorClass& out) {
  if (!StartsWithJump(s)) return false;
  const uint32_t bytesPerSector = Le16(s, 11);
  const uint32_t perCluster = s[13];
  const uint32_t reserved = Le16(s, 14);
  const uint32_t fats = s[16];
  const uint32_t rootEntries = Le16(s, 17);
  const uint32_t total = Le16(s, 19) != 0 ? Le16(s, 19) : Le32(s, 32);
  const uint32_t fatSectors = Le16(s, 22) != 0 ? Le16(s, 22) : Le32(s, 36);
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector)) return false;
  if (!PowerOfTwo(perCluster) || reserved == 0 || fats == 0 || fats > 4) return false;
  if (s[21] != 0xF0 && s[21] < 0xF8) return false;  // the media byte
  if (total == 0 || fatSectors == 0) return false;
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  const uint64_t system = reserved + uint64_t{fats} * fatSectors + rootSectors;
  if (system >= total) return false;
  // The FAT type follows from the number of clusters alone.
  const uint64_t clusters = (total - system) / perCluster;
  const bool fat32 = clusters >= 65525;
  if (fat32 && (Le16(s, 22) != 0 || rootEntries != 0)) return false;
  out.kind = fat32 ? SectorKind::Fat32 : clusters < 4085 ? SectorKind::Fat12 : SectorKind::Fat16;
  out.sectors = uint64_t{total} * bytesPerSector / kSectorBytes;
  const size_t ebpb = fat32 ? 64 : 36;  // the extended parameter block: signature, label
  if (s[ebpb + 2] == 0x29) out.label = Label(s, ebpb + 7);
  if (fat32) {
    const uint16_t backup = Le16(s, 50);
    out.backupAt = (backup != 0 && backup != 0xFFFF && backup < reserved) ? backup : 6;
    out.backupAt = out.backupAt * bytesPerSector / kSectorBytes;
  }
  return true;
}

bool ClassifyNtfs(std::span<const uint8_t, 512> s, SectorClass& out) {
  if (!TextAt(s, 3, "NTFS    ")) return false;
  const uint32_t bytesPerSector = Le16(s, 11);
  if (bytesPerSector < 256 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector)) return false;
  const uint64_t sectors = Le64(s, 40);
  out.kind = SectorKind::Ntfs;
  out.sectors = sectors * bytesPerSector / kSectorBytes;
  // The copy lies in the last sector of the volume, just past what the field counts.
  out.backupAt = out.sectors;
  return true;
}

bool ClassifyExFat(std::span<const uint8_t, 512> s, SectorClass& out) {
  if (!TextAt(s, 3, "EXFAT   ")) return false;
  const unsigned shift = s[108];
  if (shift < 9 || shift > 12) return false;
  out.kind = SectorKind::ExFat;
  out.sectors = Le64(s, 72) << (shift - 9);
  out.backupAt = uint64_t{12} << (shift - 9);  // the backup boot region, 12 sectors on
  return true;
}

// The four entries of a partition table: each empty, or a boot flag of 00h or 80h with a
// type and a size; at least one in use.
bool ClassifyTable(std::span<const uint8_t, 512> s, SectorClass& out) {
  std::array<PartitionEntry, 4> entries{};
  bool any = false;
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = kTableAt + 16 * i;
    PartitionEntry& e = entries[i];
    e.boot = s[at];
    e.type = s[at + 4];
    e.first = Le32(s, at + 8);
    e.sectors = Le32(s, at + 12);
    const bool empty =
        std::all_of(s.begin() + at, s.begin() + at + 16, [](uint8_t b) { return b == 0; });
    if (empty) continue;
    if ((e.boot != 0x00 && e.boot != 0x80) || !e.Used()) return false;
    any = true;
  }
  if (!any) return false;
  out.kind = SectorKind::PartitionTable;
  out.entries = entries;
  return true;
}

bool SameVolume(const SectorClass& a, const SectorClass& b) {
  return a.kind == b.kind && a.sectors == b.sectors && a.label == b.label;
}

}  // namespace

SectorClass ClassifySector(std::span<const uint8_t, 512> sector) {
  SectorClass out;
  if (ClassifyNtfs(sector, out) || ClassifyExFat(sector, out) || ClassifyFat(sector, out) ||
      ClassifyTable(sector, out)) {
    return out;
  }
  return SectorClass{};
}

void FoldAndMark(std::vector<Candidate>& candidates, std::span<const uint64_t> tableStarts) {
  // The list is in sector order: each copy is looked up by its place.
  std::vector<bool> folded(candidates.size(), false);
  auto at = [&](uint64_t lba) {
    const auto it = std::lower_bound(candidates.begin(), candidates.end(), lba,
                                     [](const Candidate& c, uint64_t v) { return c.lba < v; });
    return it != candidates.end() && it->lba == lba ? static_cast<size_t>(it - candidates.begin())
                                                    : candidates.size();
  };
  for (size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (folded[i] || c.what.backupAt == 0) continue;
    const uint64_t copyAt = c.lba + c.what.backupAt;
    // NTFS volumes are commonly one sector longer than their field says, or exactly as long.
    for (const uint64_t lba : {copyAt, c.what.kind == SectorKind::Ntfs ? copyAt - 1 : copyAt}) {
      const size_t k = at(lba);
      if (k == candidates.size() || k == i || folded[k]) continue;
      if (!SameVolume(candidates[k].what, c.what)) continue;
      c.backupLba = candidates[k].lba;
      folded[k] = true;
      break;
    }
  }
  std::vector<Candidate> kept;
  kept.reserve(candidates.size());
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (folded[k]) continue;
    Candidate c = std::move(candidates[k]);
    c.inTable = std::find(tableStarts.begin(), tableStarts.end(), c.lba) != tableStarts.end();
    kept.push_back(std::move(c));
  }
  candidates = std::move(kept);
}

std::string KindName(SectorKind kind) {
  switch (kind) {
    case SectorKind::PartitionTable:
      return "Partition table";
    case SectorKind::Fat12:
      return "FAT12";
    case SectorKind::Fat16:
      return "FAT16";
    case SectorKind::Fat32:
      return "FAT32";
    case SectorKind::Ntfs:
      return "NTFS";
    case SectorKind::ExFat:
      return "exFAT";
    case SectorKind::BootCode:
      break;
  }
  return "Boot code";
}

}  // namespace app
