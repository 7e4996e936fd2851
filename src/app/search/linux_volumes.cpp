// The superblocks and headers of the volumes Linux makes: ext2/3/4, XFS, btrfs, swap,
// LUKS and LVM2. None ends in 55h AAh; each has a magic at a fixed place.

#include <bit>
#include <cstdio>

#include "app/search/on_disk.h"
#include "app/search/recognisers.h"
#include "base/crc32.h"

namespace app::recognise {

namespace {

using namespace on_disk;

// The ext superblock, 1024 bytes into the volume; every field little-endian.
namespace ext {
constexpr uint64_t kAtSector = 2;
constexpr size_t kInodes = 0;           // u32
constexpr size_t kBlocksLo = 4;         // u32
constexpr size_t kFirstDataBlock = 20;  // u32: 1 with 1 KiB blocks, else 0
constexpr size_t kLogBlockSize = 24;    // u32: block size 1024 << this
constexpr size_t kBlocksPerGroup = 32;  // u32
constexpr size_t kInodesPerGroup = 40;  // u32
constexpr size_t kMagic = 56;           // u16: EF53h
constexpr size_t kRevision = 76;        // u32
constexpr size_t kGroup = 90;           // u16: the group whose copy this is
constexpr size_t kCompat = 92, kIncompat = 96, kRoCompat = 100;  // u32 feature sets
constexpr size_t kUuid = 104;                                    // 16 bytes
constexpr size_t kLabel = 120;                                   // 16 bytes
constexpr size_t kBlocksHi = 336;                                // u32, with the 64-bit feature
constexpr uint32_t kHasJournal = 0x4;
constexpr uint32_t k64Bit = 0x80;
// Features only ext4 has: extents, 64-bit, flexible groups, large files, checksums...
constexpr uint32_t kExt4Incompat = 0x40 | 0x80 | 0x200 | 0x400 | 0x1000 | 0x10000;
constexpr uint32_t kExt4RoCompat = 0x8 | 0x10 | 0x20 | 0x40 | 0x400;
}  // namespace ext

// The XFS superblock at the start of every allocation group; every field big-endian.
namespace xfs {
constexpr size_t kBlockSize = 4;     // u32
constexpr size_t kDataBlocks = 8;    // u64
constexpr size_t kUuid = 32;         // 16 bytes
constexpr size_t kAgBlocks = 84;     // u32
constexpr size_t kAgCount = 88;      // u32
constexpr size_t kSectorSize = 102;  // u16
constexpr size_t kName = 108;        // 12 bytes
constexpr size_t kBlockLog = 120;
// The free-space header one sector into the group says which group it is.
constexpr std::string_view kAgfMagic = "XAGF";
constexpr size_t kAgfSeqno = 8;  // u32
}  // namespace xfs

// The btrfs superblock: primary 64 KiB into the volume, mirrors at 64 MiB and 256 GiB.
namespace btrfs {
constexpr size_t kFsid = 32;          // 16 bytes
constexpr size_t kBytenr = 48;        // u64: where this copy lies
constexpr size_t kSectorSize = 144;   // u32
constexpr size_t kNodeSize = 148;     // u32
constexpr size_t kDeviceBytes = 209;  // u64: this device's size (dev_item.total_bytes)
constexpr size_t kLabel = 299;        // 256 bytes, runs into the next sector
constexpr uint64_t kCopies[] = {uint64_t{64} << 10, uint64_t{64} << 20, uint64_t{256} << 30};
}  // namespace btrfs

// Linux swap: the header 1024 bytes into the first 4 KiB page, the magic at its end.
namespace swap {
constexpr uint64_t kMagicSector = 7;   // "SWAPSPACE2" at byte 502 of it
constexpr uint64_t kHeaderSector = 2;  // then, from its byte 0:
constexpr size_t kVersion = 0;         // u32: 1
constexpr size_t kLastPage = 4;        // u32
constexpr size_t kUuid = 12;           // 16 bytes
constexpr size_t kLabel = 28;          // 16 bytes
}  // namespace swap

// The LUKS header at the volume's start; big-endian.
namespace luks {
constexpr size_t kVersion = 6;           // u16: 1 or 2
constexpr size_t kV1Payload = 104;       // u32: the encrypted data's first sector
constexpr size_t kV2HeaderSize = 8;      // u64
constexpr size_t kV2Label = 24;          // 48 bytes
constexpr size_t kUuid = 168;            // 40 bytes of text
constexpr size_t kV2HeaderOffset = 256;  // u64: where this copy lies
}  // namespace luks

// The LVM2 label in one of the first four sectors, and the physical volume header it
// points to; little-endian.
namespace lvm {
constexpr size_t kSector = 8;     // u64: the sector this label lies in
constexpr size_t kCrc = 16;       // u32, of bytes 20..511
constexpr size_t kHeaderAt = 20;  // u32: where the PV header lies in this sector
constexpr size_t kType = 24;      // "LVM2 001"
constexpr size_t kPvUuid = 0;     // 32 characters, in the PV header
constexpr size_t kPvBytes = 32;   // u64: the device's size
constexpr uint32_t kCrcSeed = 0xF597A6CF;
}  // namespace lvm

bool AllZero(std::span<const uint8_t> b, size_t at, size_t n) {
  for (size_t i = at; i < at + n && i < b.size(); ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace

std::string RawUuidText(std::span<const uint8_t> b, size_t at) {
  if (AllZero(b, at, 16) || at + 16 > b.size()) return {};
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b[at + i]);
    text += two;
  }
  return text;
}

std::optional<Found> Ext(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || Le16(s, ext::kMagic) != 0xEF53) return std::nullopt;
  const uint32_t logBlock = Le32(s, ext::kLogBlockSize);
  if (logBlock > 6 || Le32(s, ext::kRevision) > 1) return std::nullopt;
  const uint64_t blockSize = uint64_t{1024} << logBlock;
  const uint32_t perGroup = Le32(s, ext::kBlocksPerGroup);
  const uint32_t firstData = Le32(s, ext::kFirstDataBlock);
  const uint32_t incompat = Le32(s, ext::kIncompat);
  uint64_t blocks = Le32(s, ext::kBlocksLo);
  if ((incompat & ext::k64Bit) != 0) blocks |= uint64_t{Le32(s, ext::kBlocksHi)} << 32;
  if (perGroup == 0 || perGroup > 8 * blockSize || Le32(s, ext::kInodes) == 0 ||
      Le32(s, ext::kInodesPerGroup) == 0 || firstData != (blockSize == 1024 ? 1u : 0u) ||
      blocks <= firstData) {
    return std::nullopt;
  }
  const uint64_t group = Le16(s, ext::kGroup);
  if (group > (blocks - firstData) / perGroup) return std::nullopt;
  // The primary lies 1024 bytes in; a backup at the start of its group's first block.
  const uint64_t in =
      group == 0 ? ext::kAtSector : (group * perGroup + firstData) * blockSize / kSectorBytes;
  if (in > lba) return std::nullopt;
  Found f;
  const uint32_t compat = Le32(s, ext::kCompat);
  f.kind =
      (incompat & ext::kExt4Incompat) != 0 || (Le32(s, ext::kRoCompat) & ext::kExt4RoCompat) != 0
          ? VolumeKind::Ext4
      : (compat & ext::kHasJournal) != 0 ? VolumeKind::Ext3
                                         : VolumeKind::Ext2;
  f.at = lba;
  f.first = lba - in;
  f.sectors = blocks * (blockSize / kSectorBytes);
  f.fromBackup = group != 0;
  f.label = Label(s, ext::kLabel, 16);
  f.uuid = RawUuidText(s, ext::kUuid);
  return f;
}

std::optional<Found> Xfs(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty()) return std::nullopt;
  const uint32_t blockSize = Be32(s, xfs::kBlockSize);
  const uint32_t sectorSize = Be16(s, xfs::kSectorSize);
  const uint64_t blocks = Be64(s, xfs::kDataBlocks);
  const uint32_t agBlocks = Be32(s, xfs::kAgBlocks);
  const uint32_t agCount = Be32(s, xfs::kAgCount);
  if (blockSize < 512 || blockSize > 65536 || !PowerOfTwo(blockSize) ||
      s[xfs::kBlockLog] != std::countr_zero(blockSize) || sectorSize < 512 || sectorSize > 32768 ||
      !PowerOfTwo(sectorSize) || agBlocks == 0 || agCount == 0 || blocks == 0 ||
      blocks > uint64_t{agBlocks} * agCount) {
    return std::nullopt;
  }
  // Which group's superblock this is, from the free-space header after it; without it,
  // taken for the primary.
  uint64_t group = 0;
  const auto agf = sectors.Get(lba + sectorSize / kSectorBytes);
  if (!agf.empty() && TextAt(agf, 0, xfs::kAgfMagic)) group = Be32(agf, xfs::kAgfSeqno);
  const uint64_t in = group * agBlocks * (blockSize / kSectorBytes);
  if (group >= agCount || in > lba) return std::nullopt;
  Found f;
  f.kind = VolumeKind::Xfs;
  f.at = lba;
  f.first = lba - in;
  f.sectors = blocks * blockSize / kSectorBytes;
  f.fromBackup = group != 0;
  f.label = Label(s, xfs::kName, 12);
  f.uuid = RawUuidText(s, xfs::kUuid);
  return f;
}

std::optional<Found> Btrfs(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty()) return std::nullopt;
  const uint64_t bytenr = Le64(s, btrfs::kBytenr);
  const uint32_t sectorSize = Le32(s, btrfs::kSectorSize);
  const uint32_t nodeSize = Le32(s, btrfs::kNodeSize);
  const uint64_t deviceBytes = Le64(s, btrfs::kDeviceBytes);
  const bool known =
      bytenr == btrfs::kCopies[0] || bytenr == btrfs::kCopies[1] || bytenr == btrfs::kCopies[2];
  if (!known || bytenr / kSectorBytes > lba || sectorSize < 4096 || sectorSize > 65536 ||
      !PowerOfTwo(sectorSize) || nodeSize < sectorSize || nodeSize > 65536 ||
      !PowerOfTwo(nodeSize) || deviceBytes <= bytenr) {
    return std::nullopt;
  }
  Found f;
  f.kind = VolumeKind::Btrfs;
  f.at = lba;
  f.first = lba - bytenr / kSectorBytes;
  f.sectors = deviceBytes / kSectorBytes;
  f.fromBackup = bytenr != btrfs::kCopies[0];
  // The label runs on into the next sector; what of it is here.
  const auto both = sectors.Get(lba, 2);
  f.label = Label(both.empty() ? s : both, btrfs::kLabel, 256);
  f.uuid = RawUuidText(s, btrfs::kFsid);
  return f;
}

std::optional<Found> Swap(const Sectors& sectors, uint64_t lba) {
  if (lba < swap::kMagicSector) return std::nullopt;
  const uint64_t first = lba - swap::kMagicSector;
  const auto h = sectors.Get(first + swap::kHeaderSector);
  if (h.empty() || Le32(h, swap::kVersion) != 1 || Le32(h, swap::kLastPage) == 0)
    return std::nullopt;
  Found f;
  f.kind = VolumeKind::Swap;
  f.at = lba;
  f.first = first;
  f.sectors = (uint64_t{Le32(h, swap::kLastPage)} + 1) * (4096 / kSectorBytes);
  f.label = Label(h, swap::kLabel, 16);
  f.uuid = RawUuidText(h, swap::kUuid);
  return f;
}

std::optional<Found> Luks(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty()) return std::nullopt;
  const uint16_t version = Be16(s, luks::kVersion);
  Found f;
  f.kind = VolumeKind::Luks;
  f.at = f.first = lba;
  if (version == 1) {
    if (Be32(s, luks::kV1Payload) == 0) return std::nullopt;
  } else if (version == 2) {
    const uint64_t size = Be64(s, luks::kV2HeaderSize);
    if (size < 16384 || size > (uint64_t{4} << 20) || !PowerOfTwo(size) ||
        Be64(s, luks::kV2HeaderOffset) != 0)
      return std::nullopt;
    f.label = Label(s, luks::kV2Label, 48);
  } else {
    return std::nullopt;
  }
  f.uuid = Label(s, luks::kUuid, 40);
  return f;
}

// LUKS2 keeps a second header, its magic reversed, right after the first.
std::optional<Found> Luks2Secondary(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || Be16(s, luks::kVersion) != 2) return std::nullopt;
  const uint64_t size = Be64(s, luks::kV2HeaderSize);
  const uint64_t offset = Be64(s, luks::kV2HeaderOffset);
  if (size < 16384 || size > (uint64_t{4} << 20) || !PowerOfTwo(size) || offset != size ||
      offset / kSectorBytes > lba) {
    return std::nullopt;
  }
  Found f;
  f.kind = VolumeKind::Luks;
  f.at = lba;
  f.first = lba - offset / kSectorBytes;
  f.fromBackup = true;
  f.label = Label(s, luks::kV2Label, 48);
  f.uuid = Label(s, luks::kUuid, 40);
  return f;
}

std::optional<Found> Lvm2(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || !TextAt(s, lvm::kType, "LVM2 001")) return std::nullopt;
  const uint64_t in = Le64(s, lvm::kSector);
  const uint32_t headerAt = Le32(s, lvm::kHeaderAt);
  // Its CRC is the CRC-32 with its own seed and no final inversion.
  const uint32_t crc = ~base::Crc32(s.subspan(lvm::kHeaderAt), ~lvm::kCrcSeed);
  if (in > 3 || in > lba || headerAt < 32 || headerAt + 40 > kSectorBytes ||
      crc != Le32(s, lvm::kCrc))
    return std::nullopt;
  Found f;
  f.kind = VolumeKind::Lvm2;
  f.at = lba;
  f.first = lba - in;
  f.sectors = Le64(s, headerAt + lvm::kPvBytes) / kSectorBytes;
  // Shown as LVM shows it: 6-4-4-4-4-4-6.
  const std::string raw = Label(s, headerAt + lvm::kPvUuid, 32);
  size_t from = 0;
  for (const size_t n : {6, 4, 4, 4, 4, 4, 6}) {
    if (!f.uuid.empty()) f.uuid += '-';
    f.uuid += raw.substr(from, n);
    from += n;
  }
  return f;
}

}  // namespace app::recognise
