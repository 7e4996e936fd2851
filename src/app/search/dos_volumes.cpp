// The boot sectors of FAT12/16/32, NTFS and exFAT volumes and the partition tables of an
// MBR or EBR: all end in 55h AAh.

#include <algorithm>
#include <cstdio>

#include "app/search/on_disk.h"
#include "app/search/recognisers.h"

namespace app::recognise {

namespace {

using namespace on_disk;

// The BIOS parameter block of a FAT boot sector.
namespace bpb {
[[maybe_unused]] constexpr size_t kJump = 0;  // the jump over the block
constexpr size_t kBytesPerSector = 11;        // u16
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReserved = 14;  // u16: sectors before the first FAT
constexpr size_t kFats = 16;
constexpr size_t kRootEntries = 17;  // u16: 0 on FAT32
constexpr size_t kTotal16 = 19;      // u16
constexpr size_t kMedia = 21;
constexpr size_t kFatSize16 = 22;  // u16: 0 on FAT32
constexpr size_t kTotal32 = 32;    // u32
// FAT12/16 go on with the extended block here; FAT32 first has:
constexpr size_t kFatSize32 = 36;    // u32
constexpr size_t kFsVersion = 42;    // u16: 0
constexpr size_t kRootCluster = 44;  // u32: 2 or more
constexpr size_t kBackupBoot = 50;   // u16: usually 6
// The extended block: drive, reserved, signature 29h, volume ID (u32), label[11].
constexpr size_t kExtended16 = 36;
constexpr size_t kExtended32 = 64;
constexpr size_t kSignatureIn = 2, kVolumeIdIn = 3, kLabelIn = 7;
}  // namespace bpb

namespace ntfs {
constexpr size_t kOem = 3;              // "NTFS    "
constexpr size_t kBytesPerSector = 11;  // u16
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kTotal = 40;   // u64: the volume's sectors less the one of the copy
constexpr size_t kMftLcn = 48;  // u64: the master file table's first cluster
constexpr size_t kSerial = 72;  // u64
}  // namespace ntfs

namespace exfat {
constexpr size_t kOem = 3;                      // "EXFAT   "
constexpr size_t kZeroFrom = 11, kZeroTo = 64;  // where FAT keeps its BPB: all zeros
constexpr size_t kLength = 72;                  // u64, in sectors of the volume's size
constexpr size_t kFatOffset = 80;               // u32
constexpr size_t kSerial = 100;                 // u32
constexpr size_t kSectorShift = 108;
constexpr uint64_t kBackupRegion = 12;  // sectors from the start: the backup boot region
constexpr uint64_t kBootRegions = 24;   // main and backup boot regions
}  // namespace exfat

bool StartsWithJump(std::span<const uint8_t> s) {
  return (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
}

std::string SerialText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", id >> 16, id & 0xFFFF);
  return text;
}

}  // namespace

std::optional<Found> Fat(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || !StartsWithJump(s)) return std::nullopt;
  const uint32_t bytesPerSector = Le16(s, bpb::kBytesPerSector);
  const uint32_t perCluster = s[bpb::kSectorsPerCluster];
  const uint32_t reserved = Le16(s, bpb::kReserved);
  const uint32_t fats = s[bpb::kFats];
  const uint32_t rootEntries = Le16(s, bpb::kRootEntries);
  const uint32_t total =
      Le16(s, bpb::kTotal16) != 0 ? Le16(s, bpb::kTotal16) : Le32(s, bpb::kTotal32);
  const uint32_t fatSize16 = Le16(s, bpb::kFatSize16);
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
    return std::nullopt;
  if (!PowerOfTwo(perCluster) || reserved == 0 || fats == 0 || fats > 4) return std::nullopt;
  if (s[bpb::kMedia] != 0xF0 && s[bpb::kMedia] < 0xF8) return std::nullopt;
  // A FAT32 says so in its parameter block, whatever its cluster count: no FAT size in
  // the 16-bit field, no root entries, and the fields only FAT32 has (version 0, a root
  // cluster).
  const bool fat32 = fatSize16 == 0 && rootEntries == 0 && Le32(s, bpb::kFatSize32) != 0 &&
                     Le16(s, bpb::kFsVersion) == 0 && Le32(s, bpb::kRootCluster) >= 2;
  if (fatSize16 == 0 && !fat32) return std::nullopt;
  const uint32_t fatSectors = fat32 ? Le32(s, bpb::kFatSize32) : fatSize16;
  if (total == 0) return std::nullopt;
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  const uint64_t system = reserved + uint64_t{fats} * fatSectors + rootSectors;
  if (system >= total) return std::nullopt;
  const uint64_t clusters = (total - system) / perCluster;
  // Without the FAT32 fields the cluster count tells FAT12 from FAT16; a count only a
  // FAT32 could hold is a parameter block that contradicts itself.
  if (!fat32 && clusters >= 65525) return std::nullopt;
  Found f;
  f.kind = fat32 ? VolumeKind::Fat32 : clusters < 4085 ? VolumeKind::Fat12 : VolumeKind::Fat16;
  f.at = f.first = lba;
  const uint64_t scale = bytesPerSector / kSectorBytes;
  f.sectors = uint64_t{total} * scale;
  const size_t ext = fat32 ? bpb::kExtended32 : bpb::kExtended16;
  if (s[ext + bpb::kSignatureIn] == 0x29) {
    f.label = Label(s, ext + bpb::kLabelIn, 11);
    if (f.label == "NO NAME") f.label.clear();
    f.uuid = SerialText(Le32(s, ext + bpb::kVolumeIdIn));
  }
  f.bootRegion = reserved * scale;
  f.landmarkAt = reserved * scale;
  if (fat32) {
    const uint16_t backup = Le16(s, bpb::kBackupBoot);
    if (backup != 0 && backup != 0xFFFF && backup < reserved) {
      f.copyAt = backup * scale;
      f.copyUndecided = true;
    }
  }
  return f;
}

std::optional<Found> Ntfs(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || !TextAt(s, ntfs::kOem, "NTFS    ")) return std::nullopt;
  const uint32_t bytesPerSector = Le16(s, ntfs::kBytesPerSector);
  const uint32_t perCluster = s[ntfs::kSectorsPerCluster];
  if (bytesPerSector < 512 || bytesPerSector > 4096 || !PowerOfTwo(bytesPerSector))
    return std::nullopt;
  if (!PowerOfTwo(perCluster)) return std::nullopt;
  const uint64_t total = Le64(s, ntfs::kTotal);
  const uint64_t mft = Le64(s, ntfs::kMftLcn);
  if (total == 0 || total >> 48 != 0 || mft == 0 || mft * perCluster >= total) return std::nullopt;
  const uint64_t scale = bytesPerSector / kSectorBytes;
  Found f;
  f.kind = VolumeKind::Ntfs;
  f.at = f.first = lba;
  // The copy of the boot sector lies just past what the field counts, in the volume's
  // last sector: the partition holds it too.
  f.copyAt = total * scale;
  f.sectors = (total + 1) * scale;
  f.copyUndecided = true;
  f.landmarkAt = mft * perCluster * scale;
  f.bootRegion = 16 * scale;
  char serial[20];
  std::snprintf(serial, sizeof serial, "%016llX",
                static_cast<unsigned long long>(Le64(s, ntfs::kSerial)));
  f.uuid = serial;
  return f;
}

std::optional<Found> ExFat(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || !TextAt(s, exfat::kOem, "EXFAT   ")) return std::nullopt;
  if (std::any_of(s.begin() + exfat::kZeroFrom, s.begin() + exfat::kZeroTo,
                  [](uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  const unsigned shift = s[exfat::kSectorShift];
  if (shift < 9 || shift > 12) return std::nullopt;
  const uint64_t length = Le64(s, exfat::kLength);
  if (length == 0 || length >> 52 != 0) return std::nullopt;
  const unsigned scale = shift - 9;
  Found f;
  f.kind = VolumeKind::ExFat;
  f.at = f.first = lba;
  f.sectors = length << scale;
  f.copyAt = exfat::kBackupRegion << scale;
  f.copyUndecided = true;
  f.landmarkAt = uint64_t{Le32(s, exfat::kFatOffset)} << scale;
  f.bootRegion = exfat::kBootRegions << scale;
  f.uuid = SerialText(Le32(s, exfat::kSerial));
  return f;
}

// Four entries, each empty or a boot flag of 00h or 80h with a type and a size; at least
// one in use.
std::optional<Found> PartitionTable(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty()) return std::nullopt;
  Found f;
  f.entries = ReadPartitionTable(s);
  bool any = false;
  for (const PartitionEntry& e : f.entries) {
    if (e.zero) continue;
    if ((e.boot != 0x00 && e.boot != 0x80) || !e.Used()) return std::nullopt;
    any = true;
  }
  if (!any) return std::nullopt;
  f.kind = lba == 0 ? VolumeKind::Mbr : VolumeKind::Ebr;
  f.at = f.first = lba;
  return f;
}

}  // namespace app::recognise

namespace app {

bool LandmarkHolds(const Found& f, std::span<const uint8_t> s) {
  using on_disk::TextAt;
  if (s.size() < 4) return false;
  switch (f.kind) {
    case VolumeKind::Fat32:  // the FAT's first entry: the media byte, then all ones
      return s[0] >= 0xF0 && s[1] == 0xFF && s[2] == 0xFF && (s[3] & 0x0F) == 0x0F;
    case VolumeKind::ExFat:
      return s[0] == 0xF8 && s[1] == 0xFF && s[2] == 0xFF && s[3] == 0xFF;
    case VolumeKind::Ntfs:  // a file record of the master file table
      return TextAt(s, 0, "FILE");
    default:
      return false;
  }
}

}  // namespace app
