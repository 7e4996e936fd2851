// ReadDiskLayout: the geometry and the first two partition-table entries as single-precision
// values, read through DiskRequest from the disk on drive 80h. The cases name each value by
// its place in the layout of the original table of reals: geometry 1..6, entry e's fields
// 16e + 1 .. 16e + 10.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "app/disk_info/disklayout.h"
#include "disk_fixture.h"
#include "program/program.h"
#include "storage/disk_fault.h"

namespace {

using app::DiskLayoutTable;
using app::kGeometryMode;
using app::kPartitionMode;
using app::ReadDiskLayout;
using disk_testing::DiskTest;
using disk_testing::SparseDisk;

using Entry = std::array<uint8_t, 16>;

// Turns a slot number of the old table into a field: the 0 in front is filler, so that slots count
// from 1, and slot must stay within 1..6 to name a field.
float GeometrySlot(const DiskLayoutTable& t, int slot) {
  const app::DriveGeometry& g = t.geometry;
  const float values[] = {
      0, g.diskCount, g.heads, g.cylinders, g.sectorsPerTrack, g.totalSectors, g.bytesPerSector};
  return values[slot];
}

// Splits a slot into entry and field: slot / 16 picks the entry and slot % 16 the field, so slot
// 21 is field 5 of entry 1, its type. The field must be 1..10, as the array holds nothing beyond.
float EntrySlot(const DiskLayoutTable& t, int slot) {
  const app::LayoutEntry& e = t.entries[static_cast<size_t>(slot / 16)];
  const float values[] = {
      0,         e.boot,      e.startHead,   e.startSector, e.startCylinder, e.type,
      e.endHead, e.endSector, e.endCylinder, e.firstSector, e.sectorCount};
  return values[slot % 16];
}

// Checks the ten fields of both entries, so that a geometry pass that also filled in partition
// values would show.
bool NoEntries(const DiskLayoutTable& t) {
  for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}) {
    if (EntrySlot(t, slot) != 0) return false;
  }
  return true;
}

class LayoutTest : public DiskTest {
 protected:
  // A disk of the given size whose sector 0 holds the two entries.
  SparseDisk& DiskWith(uint64_t sectors, const Entry& first, const Entry& second = {}) {
    auto& disk = Attach(std::make_unique<SparseDisk>(sectors));
    // Filler that is not zero, so a value read from outside the two entries would not pass for an
    // empty field. The entries are 16 bytes each from offset 446, which puts the second at 462,
    // and the boot signature closes the sector.
    std::string mbr(512, '\x5A');
    std::copy(first.begin(), first.end(), mbr.begin() + 446);
    std::copy(second.begin(), second.end(), mbr.begin() + 462);
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    disk.Write(0, 1, std::span(reinterpret_cast<const uint8_t*>(mbr.data()), 512));
    return disk;
  }
};

TEST_F(LayoutTest, GeometryMode) {
  struct Case {
    const char* what;
    uint64_t sectors;
    std::optional<storage::DiskGeometry> geometry;
    std::map<int, float> slots;
  };
  // A standard cylinder holds 255 * 63 = 16065 sectors. 2,000,000 sectors give 124 whole
  // cylinders, the rest dropped, while a disk that reports zero heads keeps the fraction: 100,000
  // / 16065 is about 6.22. Each case lists just the slots it compares.
  const Case cases[] = {
      {"standard geometry",
       2'000'000,
       std::nullopt,
       {{1, 1}, {2, 255}, {3, 124}, {4, 63}, {5, 2'000'000}, {6, 512}}},
      {"zero heads: 255 and 63, cylinders with their fraction",
       100'000,
       storage::DiskGeometry{5, 0, 17},
       {{2, 255}, {3, 100'000.0f / 16065.0f}, {4, 63}, {5, 100'000}}},
      {"given geometry", 100'000, storage::DiskGeometry{77, 16, 9}, {{2, 16}, {3, 77}, {4, 9}}},
      {"2^24 + 1 held as 2^24", (1u << 24) + 1, std::nullopt, {{5, 16777216.0f}, {3, 1044}}},
      {"beyond 2^31 sectors",
       5'000'000'000,
       std::nullopt,
       {{5, 5e9f}, {3, static_cast<float>(5'000'000'000 / 16065)}}},
  };
  for (const Case& c : cases) {
    pc::Machine fresh;
    // ReadDiskLayout takes no machine, so the case's own must be bound before the call; a fresh
    // one makes the case's disk drive 80h.
    program::Run bind(fresh);
    auto disk = std::make_unique<SparseDisk>(c.sectors);
    if (c.geometry) disk->OverrideGeometry(*c.geometry);
    fresh.AttachDisk(std::move(disk));
    DiskLayoutTable table;
    ASSERT_TRUE(ReadDiskLayout(table, kGeometryMode)) << c.what;
    // The exact count stays an integer beside the rounded single-precision one: 16777217 here
    // against 16777216 in slot 5.
    EXPECT_EQ(table.exactTotal, c.sectors) << c.what;
    for (const auto& [slot, value] : c.slots)
      EXPECT_EQ(GeometrySlot(table, slot), value) << c.what << " slot " << slot;
    EXPECT_TRUE(NoEntries(table)) << c.what;
  }
}

TEST_F(LayoutTest, PartitionMode) {
  struct Case {
    const char* what;
    Entry first, second;
    std::map<int, float> slots;
  };
  // The top two bits of a sector byte are bits 8 and 9 of the cylinder: 41h with 10h gives 256 +
  // 16 = 272. The sector expected for a byte above 3Fh is 63 whatever its low bits, so 41h gives
  // 63 and not 1. Sector counts are little-endian: 20h 03h is 800.
  const Case cases[] = {
      {"type 07h, first sector 63, 800 sectors",
       {0x80, 1, 1, 0, 0x07, 254, 63, 0, 63, 0, 0, 0, 0x20, 0x03, 0, 0},
       {},
       {{1, 128},
        {2, 1},
        {3, 1},
        {4, 0},
        {5, 7},
        {6, 254},
        {7, 63},
        {8, 0},
        {9, 63},
        {10, 800},
        {17, 0},
        {21, 0},
        {25, 0},
        {26, 0}}},
      {"sector byte 41h with cylinder 10h, end FFh FFh",
       {0, 0, 0x41, 0x10, 0x06, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {{3, 63}, {4, 272}, {7, 63}, {8, 1023}, {6, 254}}},
      {"sector byte 40h: cylinder bit 8, sector 0 read as 63",
       {0, 0, 0x40, 0x02, 0x06, 0, 0x3F, 0x05, 0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {{3, 63}, {4, 258}, {7, 63}, {8, 5}}},
      {"second entry in slots 17..26, counts above 2^31 unsigned",
       {},
       {0, 0xFE, 0xC1, 0x01, 0x83, 0xFE, 0xFF, 0x11, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
        0xFF},
       {{17, 0},
        {18, 254},
        {19, 63},
        {20, 769},
        {21, 0x83},
        {22, 254},
        {23, 63},
        {24, 785},
        {25, 2147483648.0f},
        {26, 4294967295.0f},
        {5, 0},
        {9, 0}}},
  };
  for (const Case& c : cases) {
    pc::Machine fresh;
    program::Run bind(fresh);
    auto disk = std::make_unique<SparseDisk>(1'000'000);
    // Zeros throughout and no 55h AAh at the end: the entries are expected to be read without a
    // boot signature.
    std::string mbr(512, '\0');
    std::copy(c.first.begin(), c.first.end(), mbr.begin() + 446);
    std::copy(c.second.begin(), c.second.end(), mbr.begin() + 462);
    disk->Write(0, 1, std::span(reinterpret_cast<const uint8_t*>(mbr.data()), 512));
    fresh.AttachDisk(std::move(disk));
    DiskLayoutTable table;
    ASSERT_TRUE(ReadDiskLayout(table, kPartitionMode)) << c.what;
    for (const auto& [slot, value] : c.slots)
      EXPECT_EQ(EntrySlot(table, slot), value) << c.what << " slot " << slot;
    // The geometry pass ran first.
    EXPECT_EQ(table.exactTotal, 1'000'000u) << c.what;
    EXPECT_EQ(table.geometry.totalSectors, 1'000'000) << c.what;
  }
}

TEST_F(LayoutTest, FalseWhenNoDiskOrTheBiosFails) {
  DiskLayoutTable table;
  // A marker value: the failing calls below must leave the caller's table as it was.
  table.geometry.heads = 42;
  EXPECT_FALSE(ReadDiskLayout(table, kGeometryMode));  // BIOS count 0
  machine.memory().SetHardDiskCount(1);                // counted but not there: the BIOS fails
  EXPECT_FALSE(ReadDiskLayout(table, kGeometryMode));
  EXPECT_FALSE(ReadDiskLayout(table, kPartitionMode));
  EXPECT_EQ(table.geometry.heads, 42);

  storage::FaultPlan plan;
  // Just sector 0 fails. The geometry pass still succeeds because it does not need that sector,
  // and the partition pass does.
  plan.readErrors = {0};
  Attach(std::make_unique<storage::FaultDisk>(std::make_unique<storage::MemoryDisk>(100), plan));
  EXPECT_TRUE(ReadDiskLayout(table, kGeometryMode));
  EXPECT_EQ(table.geometry.diskCount, 1);
  EXPECT_FALSE(ReadDiskLayout(table, kPartitionMode));  // sector 0 unreadable
  EXPECT_FALSE(ReadDiskLayout(table, static_cast<app::LayoutMode>(2)));
}

TEST_F(LayoutTest, BiosCountIsTheNumberOfDisks) {
  // Three sizes, so that the total of 1000 can come from the first disk alone while the count
  // covers all three.
  DiskWith(1000, {});
  Attach(std::make_unique<SparseDisk>(10));
  Attach(std::make_unique<SparseDisk>(20));
  DiskLayoutTable table;
  ASSERT_TRUE(ReadDiskLayout(table, kGeometryMode));
  EXPECT_EQ(table.geometry.diskCount, 3);
  EXPECT_EQ(table.exactTotal, 1000u);  // drive 80h
}

}  // namespace
