// INT 13h 42h/43h/48h (and our D0h) as a program issues them: registers, a packet and
// buffers in memory.

#include <gtest/gtest.h>

#include <string>

#include "disk_fixture.h"
#include "storage/disk_fault.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::PatternDisk;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
namespace status = storage::disk_status;

// Linear addresses 20010h and 30000h lie almost 64 KiB apart, so no transfer made here can run
// from the data into the packet.
constexpr pc::FarPointer kPacket{0x2000, 0x0010};
constexpr pc::FarPointer kBuffer{0x3000, 0x0000};

// Packet lays the request in memory and Call issues it. Call passes only an address, so memory has
// to be prepared first, and prepared again wherever an earlier call may have rewritten it.
class DiskBiosTest : public DiskTest {
 protected:
  // Layout by offset: size byte at 0, a zero byte at 1, block count at 2, buffer offset at 4,
  // buffer segment at 6, 64-bit LBA at 8. All 16 bytes are written whatever `size` says, so a
  // packet of declared size 15 differs from a good one in its first byte alone.
  void Packet(uint16_t count, uint64_t lba, pc::FarPointer buffer = kBuffer, uint8_t size = 16) {
    auto& m = machine.memory();
    const uint32_t p = kPacket.Linear();
    m.Write8(p, size);
    m.Write8(p + 1, 0);
    m.Write16(p + 2, count);
    m.Write16(p + 4, buffer.offset);
    m.Write16(p + 6, buffer.segment);
    m.Write64(p + 8, lba);
  }
  // The drive number goes in DL and DS:SI points at the packet or table. The same register set
  // carries the answer back: carry, AH and, for some functions, BL.
  pc::RegisterArray Call(uint16_t ax, uint8_t drive = 0x80, pc::FarPointer at = kPacket) {
    pc::RegisterArray r;
    r.ax = ax;
    r.dx = drive;
    r.ds = at.segment;
    r.si = at.offset;
    machine.Interrupt(0x13, r);
    return r;
  }
  // Reads the count field back from the packet, because the service reports there how many blocks
  // it moved.
  uint16_t PacketCount() { return machine.memory().Read16(kPacket.Linear() + 2); }
  // The block is dereferenced without a check, so `at` and the length must lie within the
  // machine's memory.
  void Fill(pc::FarPointer at, const std::string& bytes) {
    auto block = machine.memory().Block(at, bytes.size());
    std::copy(bytes.begin(), bytes.end(), block->begin());
  }
};

TEST_F(DiskBiosTest, ExtendedReadAndWrite) {
  auto& disk = Attach(PatternDisk(64));
  Packet(3, 10);
  pc::RegisterArray r = Call(0x4200);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.Ah(), 0);
  EXPECT_EQ(MemoryAt(kBuffer, 3 * 512), SectorsBytes(10, 3));
  EXPECT_EQ(PacketCount(), 3);

  // Each write mode gets its own data, variant 1, 2 or 3 from AL + 1. A mode that wrote nothing
  // would leave the bytes of the pass before and fail the comparison.
  for (const uint16_t ax : {0x4300, 0x4301, 0x4302}) {
    const uint8_t variant = static_cast<uint8_t>(ax & 0xFF) + 1;
    Fill(kBuffer, SectorsBytes(0, 2, variant));
    Packet(2, 40);
    r = Call(ax);
    EXPECT_FALSE(r.Carry()) << std::hex << ax;
    EXPECT_EQ(std::string(disk.bytes().begin() + 40 * 512, disk.bytes().begin() + 42 * 512),
              SectorsBytes(0, 2, variant));
  }
  // Sectors 42 to 63 (42 + 22 = 64) must still hold the pattern, so no write ran past its two
  // sectors.
  EXPECT_EQ(std::string(disk.bytes().begin() + 42 * 512, disk.bytes().end()), SectorsBytes(42, 22));

  // A count of 0 moves nothing and succeeds.
  Fill(kBuffer, "canary");
  Packet(0, 5);
  EXPECT_FALSE(Call(0x4200).Carry());
  EXPECT_EQ(MemoryAt(kBuffer, 6), "canary");
}

TEST_F(DiskBiosTest, RefusedRequestsSetCarryAndStatusAndTouchNothing) {
  auto& disk = Attach(PatternDisk(64));
  struct Case {
    const char* what;
    uint16_t ax;
    uint8_t drive;
    uint16_t count;
    uint64_t lba;
    pc::FarPointer buffer;
    uint8_t size;
    uint8_t status;
  };
  // Each row spoils one thing in an otherwise good request. Most rows are writes, so a request let
  // through would show on the disk. FFFF:FF00 is linear 10FEF0h, above the 100000h limit. An LBA
  // of 2^64 - 1 plus 2 blocks wraps to 1, which a plain sum would take to be in range.
  const Case cases[] = {
      {"packet shorter than 16", 0x4300, 0x80, 1, 0, kBuffer, 15, status::kBadParameter},
      {"more than 127 blocks", 0x4300, 0x80, 128, 0, kBuffer, 16, status::kBadParameter},
      {"buffer past the first megabyte",
       0x4300,
       0x80,
       2,
       0,
       {0xFFFF, 0xFF00},
       16,
       status::kBadParameter},
      {"no drive 81h", 0x4300, 0x81, 1, 0, kBuffer, 16, status::kBadParameter},
      {"no floppy services", 0x4300, 0x00, 1, 0, kBuffer, 16, status::kBadParameter},
      {"unknown write mode", 0x4303, 0x80, 1, 0, kBuffer, 16, status::kBadParameter},
      {"no such function", 0x4100, 0x80, 1, 0, kBuffer, 16, status::kBadParameter},
      {"reaches past the end", 0x4300, 0x80, 2, 63, kBuffer, 16, status::kSectorNotFound},
      {"starts past the end", 0x4300, 0x80, 1, 64, kBuffer, 16, status::kSectorNotFound},
      {"wraps around 2^64", 0x4300, 0x80, 2, ~uint64_t{0}, kBuffer, 16, status::kSectorNotFound},
      {"read past the end", 0x4200, 0x80, 2, 63, kBuffer, 16, status::kSectorNotFound},
  };
  for (const Case& c : cases) {
    // Variant 7 differs from what the disk holds, so a stray read shows in the buffer and a stray
    // write shows on the disk.
    Fill(kBuffer, SectorsBytes(0, 2, 7));
    Packet(c.count, c.lba, c.buffer, c.size);
    const pc::RegisterArray r = Call(c.ax, c.drive);
    EXPECT_TRUE(r.Carry()) << c.what;
    EXPECT_EQ(r.Ah(), c.status) << c.what;
    // A request that fails on the sector range reports 0 blocks moved, even when its first sector
    // exists, as with 2 blocks at 63. The count is not checked for the other refusals.
    if (c.status == status::kSectorNotFound) {
      EXPECT_EQ(PacketCount(), 0) << c.what;
    }
    EXPECT_EQ(MemoryAt(kBuffer, 1024), SectorsBytes(0, 2, 7)) << c.what;
    EXPECT_EQ(std::string(disk.bytes().begin(), disk.bytes().end()), SectorsBytes(0, 64)) << c.what;
  }
  // A packet that itself runs past the first megabyte.
  EXPECT_EQ(Call(0x4200, 0x80, {0xFFFF, 0xFFF8}).Ah(), status::kBadParameter);
}

TEST_F(DiskBiosTest, WriteProtectionAndVerifiedWrites) {
  storage::FaultPlan plan;
  plan.readOnly = true;
  // Drives are numbered in the order they are attached, so this disk is 80h and the next is 81h.
  auto& ro = Attach(std::make_unique<storage::FaultDisk>(PatternDisk(8), plan));
  auto& other = Attach(PatternDisk(8));
  Fill(kBuffer, SectorBytes(0, 5));
  Packet(1, 2);
  pc::RegisterArray r = Call(0x4300);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.Ah(), status::kWriteProtected);
  EXPECT_EQ(ro.plan().readOnly, true);
  // The second disk is drive 81h.
  Packet(1, 2);
  EXPECT_FALSE(Call(0x4302, 0x81).Carry());
  // Bytes 1024 to 1535 are sector 2, the LBA in the packet.
  EXPECT_EQ(std::string(other.bytes().begin() + 1024, other.bytes().begin() + 1536),
            SectorBytes(0, 5));
}

TEST_F(DiskBiosTest, DriveParameterTableLayout) {
  // The size exceeds 2^32 sectors (4,294,967,296), so a total cut to 32 bits would show at offset
  // 16.
  auto& disk = Attach(std::make_unique<disk_testing::SparseDisk>(5'000'000'000ull));
  // Offset 4 leaves four filler bytes in front of the table, where a write that starts too early
  // would show.
  const pc::FarPointer table{0x2800, 0x0004};
  struct Case {
    uint16_t room;
    uint16_t written;
  };
  // The caller states its room in the first word and gets back the size filled in. Only 30 or 26
  // bytes are ever written: room for 29 gives 26, never part of the last field.
  for (const Case c : {Case{0x2020, 30}, Case{30, 30}, Case{29, 26}, Case{26, 26}}) {
    Fill({0x2800, 0}, std::string(64, '\xEE'));
    machine.memory().Write16(table.Linear(), c.room);
    const pc::RegisterArray r = Call(0x4800, 0x80, table);
    ASSERT_FALSE(r.Carry()) << c.room;
    auto& m = machine.memory();
    const uint32_t t = table.Linear();
    EXPECT_EQ(m.Read16(t), c.written);
    // 16065 is 255 heads times 63 sectors, and the division rounds down to 311235 cylinders.
    EXPECT_EQ(m.Read32(t + 4), 5'000'000'000ull / 16065);
    EXPECT_EQ(m.Read32(t + 8), 255u);
    EXPECT_EQ(m.Read32(t + 12), 63u);
    EXPECT_EQ(m.Read64(t + 16), 5'000'000'000ull);
    EXPECT_EQ(m.Read16(t + 24), 512);
    if (c.written == 30) {
      EXPECT_EQ(m.Read32(t + 26), 0xFFFFFFFFu);
    }
    EXPECT_EQ(MemoryAt({0x2800, 0}, 4), std::string(4, '\xEE')) << c.room;
    // The filler is 64 bytes: 4 in front, the table, and 60 less the table behind. With 26
    // written, the last 34 must be untouched.
    EXPECT_EQ(MemoryAt({0x2800, static_cast<uint16_t>(4 + c.written)}, 60 - c.written),
              std::string(60 - c.written, '\xEE'))
        << c.room;
  }

  // An overriding geometry is reported as it stands, even with 0 heads. The room is set again
  // because the last call replaced it with the size written.
  disk.OverrideGeometry({1000, 0, 17});
  machine.memory().Write16(table.Linear(), 26);
  ASSERT_FALSE(Call(0x4800, 0x80, table).Carry());
  EXPECT_EQ(machine.memory().Read32(table.Linear() + 4), 1000u);
  EXPECT_EQ(machine.memory().Read32(table.Linear() + 8), 0u);
  EXPECT_EQ(machine.memory().Read32(table.Linear() + 12), 17u);

  Fill({0x2800, 0}, std::string(64, '\xEE'));
  machine.memory().Write16(table.Linear(), 25);
  const pc::RegisterArray r = Call(0x4800, 0x80, table);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.Ah(), status::kBadParameter);
  // The check starts at offset 6, after the four filler bytes and the size word, so the refusal
  // left the rest of the table alone.
  EXPECT_EQ(MemoryAt({0x2800, 6}, 58), std::string(58, '\xEE'));
}

TEST_F(DiskBiosTest, WriteRangeAnnouncementsRefuseAMalformedRange) {
  Attach(PatternDisk(64));
  const pc::FarPointer range{0x2000, 0x0040};
  struct Case {
    const char* what;
    uint8_t al;
    uint8_t size;
    pc::FarPointer at;
    uint8_t status;
  };
  // The rows run in order on one machine, so the end announcement follows a begin. It passes with
  // a size byte of 0, which the other announcements would refuse.
  const Case cases[] = {
      {"cover", 0x00, 32, range, status::kOk},
      {"begin", 0x01, 32, range, status::kOk},
      {"end, which reads no range", 0x03, 0, range, status::kOk},
      {"range shorter than 32", 0x00, 31, range, status::kBadParameter},
      {"range past the first megabyte", 0x01, 32, {0xFFFF, 0xFFF8}, status::kBadParameter},
      {"no such announcement", 0x04, 32, range, status::kBadParameter},
  };
  for (const Case& c : cases) {
    Fill(range, std::string(32, '\0'));
    // The range is always laid at `range`, while the call points at `c.at`. Only the row whose
    // address is too high makes the two differ.
    machine.memory().Write8(range.Linear(), c.size);
    machine.memory().Write64(range.Linear() + 16, 8);  // the count; the LBA is 0
    const pc::RegisterArray r = Call(static_cast<uint16_t>(0xD000 | c.al), 0x80, c.at);
    EXPECT_EQ(r.Carry(), c.status != status::kOk) << c.what;
    EXPECT_EQ(r.Ah(), c.status) << c.what;
    // A disk without a journal has none to take the run.
    if (c.al == 0x00 && c.status == status::kOk) {
      EXPECT_EQ(r.Bl(), 2) << c.what;
    }
  }
}

}  // namespace
