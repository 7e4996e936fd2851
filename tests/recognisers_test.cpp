#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/search/findings.h"
#include "app/search/volumes.h"

namespace {

using app::VolumeKind;
using Sector = std::array<uint8_t, 512>;

void Put16(Sector& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t at, uint32_t v) {
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(Sector& s, size_t at, uint64_t v) {
  Put32(s, at, static_cast<uint32_t>(v));
  Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
void PutText(Sector& s, size_t at, const std::string& t) {
  std::memcpy(s.data() + at, t.data(), t.size());
}

Sector Signed() {
  Sector s{};
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// A FAT boot sector with the parameter block of the given layout; fat32 puts the FAT size
// and the label where FAT32 keeps them.
Sector Fat(uint32_t total, uint8_t perCluster, uint16_t rootEntries, uint32_t fatSectors,
           bool fat32, const std::string& label) {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = fat32 ? 0x58 : 0x3C;
  s[2] = 0x90;
  PutText(s, 3, "MSWIN4.1");
  Put16(s, 11, 512);
  s[13] = perCluster;
  Put16(s, 14, fat32 ? 32 : 1);
  s[16] = 2;
  Put16(s, 17, rootEntries);
  Put16(s, 19, total < 65536 ? static_cast<uint16_t>(total) : 0);
  s[21] = 0xF8;
  if (fat32) {
    Put32(s, 36, fatSectors);
    Put32(s, 44, 2);  // the root directory's cluster
    Put16(s, 50, 6);
  } else {
    Put16(s, 22, static_cast<uint16_t>(fatSectors));
  }
  Put32(s, 32, total < 65536 ? 0 : total);
  const size_t ebpb = fat32 ? 64 : 36;
  s[ebpb + 2] = 0x29;
  PutText(s, ebpb + 7, label);
  return s;
}

Sector Ntfs(uint64_t sectors) {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = 0x52;
  s[2] = 0x90;
  PutText(s, 3, "NTFS    ");
  Put16(s, 11, 512);
  s[13] = 8;
  Put64(s, 40, sectors);
  Put64(s, 48, 4);  // the master file table's cluster
  return s;
}

Sector ExFat(uint64_t sectors) {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = 0x76;
  s[2] = 0x90;
  PutText(s, 3, "EXFAT   ");
  Put64(s, 72, sectors);
  s[108] = 9;  // 512-byte sectors
  s[109] = 3;  // 4 KiB clusters
  return s;
}

Sector Table(std::vector<std::array<uint32_t, 4>> entries) {  // boot, type, first, count
  Sector s = Signed();
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = 446 + 16 * i;
    s[at] = static_cast<uint8_t>(entries[i][0]);
    s[at + 4] = static_cast<uint8_t>(entries[i][1]);
    Put32(s, at + 8, entries[i][2]);
    Put32(s, at + 12, entries[i][3]);
  }
  return s;
}

// What the sector is when it lies at lba, seen alone.
std::optional<app::Found> At(uint64_t lba, const Sector& s) {
  return app::Recognise(app::Sectors{s, lba}, lba);
}

TEST(Recognisers, EachKindIsToldFromItsOwnBytes) {
  Sector code = Signed();
  code[0] = 0xFA;  // boot code that starts with cli: no parameter block
  Sector badBpb = Fat(20000, 4, 512, 20, false, "BROKEN     ");
  Put16(badBpb, 11, 500);  // no such sector size
  Sector badEntry = Table({{0x80, 0x06, 63, 1000}});
  badEntry[446 + 16] = 0x12;  // a boot flag that no table holds, with an empty type
  // A FAT32 with fewer clusters than the count that would make one (64 496, as mkfs.fat
  // -F 32 makes on 32 MiB): its parameter block says FAT32.
  const Sector smallFat32 = Fat(65536, 1, 0, 504, true, "SMALL32    ");
  // A FAT16 block whose cluster count only a FAT32 could hold contradicts itself.
  const Sector tooManyClusters = Fat(70000, 1, 512, 250, false, "X          ");
  struct Case {
    const char* name;
    Sector sector;
    uint64_t lba;
    VolumeKind kind;
    uint64_t sectors;
    std::string label;
    uint64_t copyAt;
  } cases[] = {
      // 1.44 MB floppy layout: 2847 clusters.
      {"FAT12", Fat(2880, 1, 224, 9, false, "FLOPPY     "), 63, VolumeKind::Fat12, 2880, "FLOPPY",
       0},
      // The demo disk's layout: about 32000 clusters of 4 sectors.
      {"FAT16", Fat(128457, 4, 512, 126, false, "HDSECT DEMO"), 63, VolumeKind::Fat16, 128457,
       "HDSECT DEMO", 0},
      // Without the FAT32 fields the cluster count decides: 4084 clusters is FAT12, 4085 FAT16.
      {"FAT12 by count", Fat(1 + 2 * 12 + 32 + 4084, 1, 512, 12, false, "NO NAME    "), 63,
       VolumeKind::Fat12, 4141, "", 0},
      {"FAT16 by count", Fat(1 + 2 * 12 + 32 + 4085, 1, 512, 12, false, "X          "), 63,
       VolumeKind::Fat16, 4142, "X", 0},
      {"FAT32", Fat(4194304, 8, 0, 4088, true, "BIG DISK   "), 2048, VolumeKind::Fat32, 4194304,
       "BIG DISK", 6},
      {"FAT32 by its parameter block", smallFat32, 2048, VolumeKind::Fat32, 65536, "SMALL32", 6},
      {"NTFS", Ntfs(2097151), 2048, VolumeKind::Ntfs, 2097152, "", 2097151},
      {"exFAT", ExFat(1048576), 2048, VolumeKind::ExFat, 1048576, "", 12},
      {"MBR", Table({{0x80, 0x06, 63, 1000}, {0, 0x83, 2048, 500}}), 0, VolumeKind::Mbr, 0, "", 0},
      {"EBR", Table({{0, 0x07, 2048, 9000}, {0, 0x05, 11000, 5000}}), 40000, VolumeKind::Ebr, 0, "",
       0},
      {"boot code", code, 5, VolumeKind::BootCode, 0, "", 0},
      {"unsound parameter block", badBpb, 5, VolumeKind::BootCode, 0, "", 0},
      {"FAT16 block with a FAT32's clusters", tooManyClusters, 5, VolumeKind::BootCode, 0, "", 0},
      {"unsound entry", badEntry, 5, VolumeKind::BootCode, 0, "", 0},
      {"empty table", Table({}), 5, VolumeKind::BootCode, 0, "", 0},
  };
  for (const Case& c : cases) {
    const std::optional<app::Found> got = At(c.lba, c.sector);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->kind, c.kind) << c.name;
    EXPECT_EQ(got->first, c.lba) << c.name;
    EXPECT_EQ(got->sectors, c.sectors) << c.name;
    EXPECT_EQ(got->label, c.label) << c.name;
    EXPECT_EQ(got->copyAt, c.copyAt) << c.name;
  }
  const app::Found table = *At(0, cases[8].sector);
  EXPECT_EQ(table.entries[1].type, 0x83);
  EXPECT_EQ(table.entries[1].first, 2048u);
  EXPECT_EQ(table.entries[1].sectors, 500u);
  EXPECT_FALSE(table.entries[2].Used());
  EXPECT_FALSE(At(5, Sector{}).has_value());  // no mark at all
}

// The scan looks at a sector's marks through MaySpot alone: every scheme's mark must pass.
TEST(Recognisers, EveryMarkOfTheTableIsSpotted) {
  EXPECT_FALSE(app::MaySpot(Sector{}.data()));
  for (const app::Scheme& scheme : app::Schemes()) {
    Sector s{};
    PutText(s, scheme.markAt, std::string(scheme.mark));
    EXPECT_TRUE(app::MaySpot(s.data())) << scheme.name;
  }
}

// The disk of a fold test: the sectors it was given, zeros elsewhere.
struct MapDisk {
  std::map<uint64_t, Sector> sectors;
  app::ReadSectors Reader() const {
    return [this](uint64_t lba, uint64_t count, std::vector<uint8_t>& out) {
      out.assign(count * 512, 0);
      for (uint64_t i = 0; i < count; ++i) {
        const auto it = sectors.find(lba + i);
        if (it != sectors.end())
          std::copy(it->second.begin(), it->second.end(), out.begin() + i * 512);
      }
      return true;
    };
  }
};

TEST(Recognisers, CopiesAndBootRegionsFoldIntoTheirVolumeAndTablePartitionsAreMarked) {
  MapDisk disk;
  const Sector fat32 = Fat(4194304, 8, 0, 4088, true, "BIG DISK   ");
  Sector fsInfo = Signed();
  PutText(fsInfo, 0, "RRaA");
  const Sector ntfs = Ntfs(99999);
  const Sector exfat = ExFat(50000);
  Sector fatStart{};  // the first FAT entry: media byte F8h, then ones
  Put32(fatStart, 0, 0x0FFFFFF8);
  Sector mft{};
  PutText(mft, 0, "FILE0");
  disk.sectors = {
      {0, Table({{0x80, 0x0C, 2048, 4194304}, {0, 0x07, 5000000, 100000}})},
      {2048, fat32},
      {2049, fsInfo},
      {2054, fat32},  // FAT32's copy, six sectors on
      {2055, fsInfo},
      {3000, fat32},  // the same volume, but not where its copy would be: a volume of its own
      {5000000, ntfs},
      {5000000 + 99999, ntfs},  // NTFS's copy in the volume's last sector
      {6000000, exfat},
      {6000001, Signed()},  // an extended boot sector
      {6000012, exfat},     // exFAT's, twelve sectors on
      // A FAT32 whose boot sector was overwritten: its copy, and the FAT where the copy's
      // volume would have it.
      {7000006, fat32},
      {7000000 + 32, fatStart},
      // An NTFS known by its copy alone: its master file table where that copy says.
      {8099999, ntfs},
      {8000000 + 4 * 8, mft},
      {9000000, Signed()},  // boot code of no volume
  };
  std::vector<app::Found> found;
  for (const auto& [lba, s] : disk.sectors) {
    if (auto f = app::Recognise(app::Sectors{s, lba}, lba)) found.push_back(*f);
  }
  const app::Findings got = app::Fold(found, 10000000, disk.Reader());
  struct Line {
    uint64_t first;
    VolumeKind kind;
    bool fromBackup, inTable;
    std::vector<uint64_t> copies;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  for (const app::Volume& v : got.volumes)
    lines.push_back({v.what.first, v.what.kind, v.what.fromBackup, v.inTable, v.copies});
  const std::vector<Line> want = {
      {0, VolumeKind::Mbr, false, true, {}},
      {2048, VolumeKind::Fat32, false, true, {2054}},
      {3000, VolumeKind::Fat32, false, false, {}},
      {5000000, VolumeKind::Ntfs, false, true, {5099999}},
      {6000000, VolumeKind::ExFat, false, false, {6000012}},
      {7000000, VolumeKind::Fat32, true, false, {}},
      {8000000, VolumeKind::Ntfs, true, false, {}},
  };
  EXPECT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < std::min(lines.size(), want.size()); ++i) {
    EXPECT_TRUE(lines[i] == want[i]) << "line " << i << ": " << lines[i].first;
  }
  EXPECT_EQ(got.bootCode, (std::vector<uint64_t>{9000000}));
  EXPECT_EQ(got.table, app::TableKind::Mbr);
}

}  // namespace
