// The GUID partition table: its header (primary in sector 1, backup in the disk's last
// sector), checked by its CRC32, and its entry array, checked by the CRC32 the header
// keeps of it.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/search/on_disk.h"
#include "app/search/recognisers.h"
#include "base/crc32.h"

namespace app {

namespace {

using namespace on_disk;

// The header, little-endian.
namespace header {
constexpr std::string_view kSignature = "EFI PART";
constexpr size_t kSize = 12;          // u32: bytes the CRC covers, 92 or more
constexpr size_t kCrc = 16;           // u32, computed with this field 0
constexpr size_t kMyLba = 24;         // u64
constexpr size_t kAlternateLba = 32;  // u64
constexpr size_t kFirstUsable = 40;   // u64
constexpr size_t kLastUsable = 48;    // u64
constexpr size_t kDiskGuid = 56;      // 16 bytes
constexpr size_t kEntryLba = 72;      // u64
constexpr size_t kEntryCount = 80;    // u32
constexpr size_t kEntrySize = 84;     // u32: 128 << n
constexpr size_t kEntryCrc = 88;      // u32
constexpr uint32_t kMinSize = 92;
}  // namespace header

// One entry of the array.
namespace entry {
constexpr size_t kType = 0;         // 16 bytes; all zero: unused
constexpr size_t kUnique = 16;      // 16 bytes
constexpr size_t kFirst = 32;       // u64
constexpr size_t kLast = 40;        // u64, inclusive
constexpr size_t kAttributes = 48;  // u64
constexpr size_t kName = 56;        // 36 UTF-16 code units
constexpr size_t kNameUnits = 36;
}  // namespace entry

// Arrays larger than this are no table a tool writes.
constexpr uint64_t kMaxArrayBytes = uint64_t{1} << 20;

Guid GuidAt(std::span<const uint8_t> b, size_t at) {
  Guid g{};
  std::copy_n(b.begin() + static_cast<ptrdiff_t>(at), 16, g.begin());
  return g;
}

struct KnownType {
  const char* guid;
  std::string_view name;
};
constexpr KnownType kKnownTypes[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux file system"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
};

}  // namespace

std::string GuidText(const Guid& g) {
  // The first three fields are little-endian, the rest in their own order.
  static constexpr int kOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7,  6,
                                   -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
  std::string text;
  for (const int i : kOrder) {
    if (i < 0) {
      text += '-';
      continue;
    }
    char two[3];
    std::snprintf(two, sizeof two, "%02X", g[static_cast<size_t>(i)]);
    text += two;
  }
  return text;
}

std::optional<Guid> GuidFromText(std::string_view text) {
  static constexpr int kOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7,  6,
                                   -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
  Guid g{};
  size_t at = 0;
  for (const int i : kOrder) {
    if (i < 0) {
      if (at >= text.size() || text[at] != '-') return std::nullopt;
      ++at;
      continue;
    }
    if (at + 2 > text.size()) return std::nullopt;
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[at + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    g[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    at += 2;
  }
  if (at != text.size()) return std::nullopt;
  return g;
}

std::string_view GptTypeName(const Guid& type) {
  const std::string text = GuidText(type);
  for (const KnownType& k : kKnownTypes) {
    if (text == k.guid) return k.name;
  }
  return {};
}

std::optional<std::vector<GptEntry>> DecodeGptEntries(const GptHeader& h,
                                                      std::span<const uint8_t> array) {
  const uint64_t bytes = uint64_t{h.entryCount} * h.entrySize;
  if (bytes > array.size() || base::Crc32(array.first(bytes)) != h.entryCrc) return std::nullopt;
  std::vector<GptEntry> entries;
  for (uint32_t i = 0; i < h.entryCount; ++i) {
    const auto e = array.subspan(uint64_t{i} * h.entrySize, h.entrySize);
    GptEntry g;
    g.index = i;
    g.type = GuidAt(e, entry::kType);
    if (std::all_of(g.type.begin(), g.type.end(), [](uint8_t b) { return b == 0; })) continue;
    g.unique = GuidAt(e, entry::kUnique);
    g.first = Le64(e, entry::kFirst);
    g.last = Le64(e, entry::kLast);
    g.attributes = Le64(e, entry::kAttributes);
    for (size_t k = 0; k < entry::kNameUnits; ++k) {
      const uint16_t unit = Le16(e, entry::kName + 2 * k);
      if (unit == 0) break;
      g.name.push_back(unit >= 0x20 && unit <= 0x7E ? static_cast<char>(unit) : '?');
    }
    entries.push_back(std::move(g));
  }
  return entries;
}

namespace recognise {

std::optional<Found> Gpt(const Sectors& sectors, uint64_t lba) {
  const auto s = sectors.Get(lba);
  if (s.empty() || !TextAt(s, 0, header::kSignature)) return std::nullopt;
  const uint32_t size = Le32(s, header::kSize);
  if (size < header::kMinSize || size > kSectorBytes) return std::nullopt;
  std::array<uint8_t, kSectorBytes> copy{};
  std::copy(s.begin(), s.end(), copy.begin());
  base::StoreLe(copy, header::kCrc, 4, 0);
  if (base::Crc32(std::span(copy).first(size)) != Le32(s, header::kCrc)) return std::nullopt;
  GptHeader h;
  h.myLba = Le64(s, header::kMyLba);
  h.alternateLba = Le64(s, header::kAlternateLba);
  h.firstUsable = Le64(s, header::kFirstUsable);
  h.lastUsable = Le64(s, header::kLastUsable);
  h.diskGuid = GuidAt(s, header::kDiskGuid);
  h.entryLba = Le64(s, header::kEntryLba);
  h.entryCount = Le32(s, header::kEntryCount);
  h.entrySize = Le32(s, header::kEntrySize);
  h.entryCrc = Le32(s, header::kEntryCrc);
  if (h.myLba > lba || h.entrySize < 128 || !PowerOfTwo(h.entrySize) ||
      uint64_t{h.entryCount} * h.entrySize > kMaxArrayBytes || h.firstUsable > h.lastUsable ||
      h.myLba == h.alternateLba) {
    return std::nullopt;
  }
  Found f;
  f.kind = VolumeKind::Gpt;
  f.at = lba;
  f.first = lba - h.myLba;
  // The disk it was made for: the backup header lies in its last sector.
  f.sectors = std::max(h.myLba, h.alternateLba) + 1;
  f.fromBackup = h.myLba > h.alternateLba;
  f.uuid = GuidText(h.diskGuid);
  f.gpt.header = h;
  return f;
}

}  // namespace recognise

}  // namespace app
