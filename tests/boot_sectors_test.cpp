/*
 * Checks how single 512-byte sectors are told apart as FAT, NTFS or exFAT boot sectors, partition
 * tables or plain boot code, and how a list of such finds is tidied. Small builders write the
 * needed fields into a zeroed, signed sector at their on-disk offsets. The first test passes the
 * results through Classify and compares kind, size, label and copy position. The second gives
 * classified sectors a place on a disk and runs FoldAndMark, which changes the list in place.
 */
#include "app/search/boot_sectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using app::Candidate;
using app::SectorKind;
using Sector = std::array<uint8_t, 512>;

// Low byte first, as these on-disk formats keep numbers: 512 at offset 11 becomes 00 02. Nothing
// checks the offset, so at + 1 must lie inside the sector.
void Put16(Sector& s, size_t at, uint16_t v) {
  s[at] = static_cast<uint8_t>(v);
  s[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Sector& s, size_t at, uint32_t v) {
  // The low half goes first: 128457 (0x1F5C9) is stored as C9 F5 01 00.
  Put16(s, at, static_cast<uint16_t>(v));
  Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(Sector& s, size_t at, uint64_t v) {
  Put32(s, at, static_cast<uint32_t>(v));
  Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
// Copies the bytes with no terminator and no padding, so callers give the text at its full field
// width: 8 bytes for the system name, 11 for a label.
void PutText(Sector& s, size_t at, const std::string& t) {
  std::memcpy(s.data() + at, t.data(), t.size());
}

Sector Signed() {
  // Zeroed, so a field that a builder leaves out reads as 0.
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
  // The sector count has a 16-bit field here and a 32-bit one at offset 32; the one not used is 0.
  // So 2880 goes here, 128457 there.
  Put16(s, 19, total < 65536 ? static_cast<uint16_t>(total) : 0);
  s[21] = 0xF8;
  if (fat32) {
    Put32(s, 36, fatSectors);
    Put16(s, 50, 6);
  } else {
    Put16(s, 22, static_cast<uint16_t>(fatSectors));
  }
  Put32(s, 32, total < 65536 ? 0 : total);
  const size_t ebpb = fat32 ? 64 : 36;
  // The extended block's signature, at offset 38 or, for FAT32, 66; the label follows at 43 or 71.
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
    // Entries start at 446, 462, 478 and 494. A fifth would overwrite the signature at 510, so the
    // caller passes four at most.
    const size_t at = 446 + 16 * i;
    s[at] = static_cast<uint8_t>(entries[i][0]);
    s[at + 4] = static_cast<uint8_t>(entries[i][1]);
    Put32(s, at + 8, entries[i][2]);
    Put32(s, at + 12, entries[i][3]);
  }
  return s;
}

app::SectorClass Classify(const Sector& s) {
  return app::ClassifySector(std::span<const uint8_t, 512>(s));
}

TEST(BootSectors, EachKindIsToldFromItsOwnBytes) {
  Sector code = Signed();
  code[0] = 0xFA;  // boot code that starts with cli: no parameter block
  Sector badBpb = Fat(20000, 4, 512, 20, false, "BROKEN     ");
  Put16(badBpb, 11, 500);  // no such sector size
  Sector badEntry = Table({{0x80, 0x06, 63, 1000}});
  badEntry[446 + 16] = 0x12;  // a boot flag that no table holds, with an empty type
  struct Case {
    const char* name;
    Sector sector;
    SectorKind kind;
    uint64_t sectors;
    std::string label;
    uint64_t backupAt;
  } cases[] = {
      // 1.44 MB floppy layout: 2847 clusters.
      {"FAT12", Fat(2880, 1, 224, 9, false, "FLOPPY     "), SectorKind::Fat12, 2880, "FLOPPY", 0},
      // The demo disk's layout: about 32000 clusters of 4 sectors.
      {"FAT16", Fat(128457, 4, 512, 126, false, "HDSECT DEMO"), SectorKind::Fat16, 128457,
       "HDSECT DEMO", 0},
      // The cluster count decides, not the name: 4084 clusters is FAT12, 4085 FAT16.
      {"FAT12 by count", Fat(1 + 2 * 12 + 32 + 4084, 1, 512, 12, false, "NO NAME    "),
       SectorKind::Fat12, 4141, "", 0},
      {"FAT16 by count", Fat(1 + 2 * 12 + 32 + 4085, 1, 512, 12, false, "X          "),
       SectorKind::Fat16, 4142, "X", 0},
      {"FAT32", Fat(4194304, 8, 0, 4088, true, "BIG DISK   "), SectorKind::Fat32, 4194304,
       "BIG DISK", 6},
      {"NTFS", Ntfs(2097151), SectorKind::Ntfs, 2097151, "", 2097151},
      {"exFAT", ExFat(1048576), SectorKind::ExFat, 1048576, "", 12},
      {"table", Table({{0x80, 0x06, 63, 1000}, {0, 0x83, 2048, 500}}), SectorKind::PartitionTable,
       0, "", 0},
      {"extended boot record", Table({{0, 0x07, 2048, 9000}, {0, 0x05, 11000, 5000}}),
       SectorKind::PartitionTable, 0, "", 0},
      {"boot code", code, SectorKind::BootCode, 0, "", 0},
      {"unsound parameter block", badBpb, SectorKind::BootCode, 0, "", 0},
      {"unsound entry", badEntry, SectorKind::BootCode, 0, "", 0},
      {"empty table", Table({}), SectorKind::BootCode, 0, "", 0},
  };
  for (const Case& c : cases) {
    const app::SectorClass got = Classify(c.sector);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.sectors, c.sectors) << c.name;
    EXPECT_EQ(got.label, c.label) << c.name;
    EXPECT_EQ(got.backupAt, c.backupAt) << c.name;
  }
  // Index 7 is the "table" case above; a case added before it shifts this number.
  const app::SectorClass table = Classify(cases[7].sector);
  EXPECT_EQ(table.entries[1].type, 0x83);
  EXPECT_EQ(table.entries[1].first, 2048u);
  EXPECT_EQ(table.entries[1].sectors, 500u);
  EXPECT_FALSE(table.entries[2].Used());
}

TEST(BootSectors, BackupsFoldIntoTheirPrimaryAndTablePartitionsAreMarked) {
  const Sector fat32 = Fat(4194304, 8, 0, 4088, true, "BIG DISK   ");
  const Sector ntfs = Ntfs(99999);
  const Sector exfat = ExFat(50000);
  auto at = [](uint64_t lba, const Sector& s) { return Candidate{lba, Classify(s)}; };
  std::vector<Candidate> list = {
      at(0, Table({{0x80, 0x0C, 2048, 4194304}, {0, 0x07, 5000000, 100000}})),
      at(2048, fat32),
      at(2054, fat32),  // FAT32's copy, six sectors on
      at(3000, fat32),  // the same volume, but not where its copy would be
      at(5000000, ntfs),
      at(5000000 + 99999, ntfs),  // NTFS's copy in the volume's last sector
      at(6000000, exfat),
      at(6000012, exfat),  // exFAT's, twelve sectors on
      at(7000000, exfat),
      at(7000012, ExFat(1)),  // twelve on, but another volume: no copy of this one
  };
  // The same first sectors as the two entries of the table at sector 0, handed over separately.
  const uint64_t starts[] = {2048, 5000000};
  app::FoldAndMark(list, starts);
  std::vector<uint64_t> lbas, copies;
  std::vector<bool> marked;
  for (const Candidate& c : list) {
    lbas.push_back(c.lba);
    copies.push_back(c.backupLba);
    marked.push_back(c.inTable);
  }
  // Ten finds become seven: 2054, 5099999 and 6000012 have gone into their primaries. 3000 stays,
  // since the copy of 2048 belongs at 2048 + 6.
  EXPECT_EQ(lbas, (std::vector<uint64_t>{0, 2048, 3000, 5000000, 6000000, 7000000, 7000012}));
  // Each primary now holds the place of its copy; 0 means that none was found.
  EXPECT_EQ(copies, (std::vector<uint64_t>{0, 2054, 0, 5099999, 6000012, 0, 0}));
  // Only a find exactly at a listed start is marked. 3000 lies within the first partition but does
  // not begin it.
  EXPECT_EQ(marked, (std::vector<bool>{false, true, false, true, false, false, false}));
}

}  // namespace
