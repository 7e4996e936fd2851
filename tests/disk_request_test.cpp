// DiskRequest through the model: packet and transfer buffer in conventional memory,
// INT 13h, the device behind it.

#include "hddll/disk_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "disk_fixture.h"
#include "program/dos_memory.h"
#include "storage/disk_fault.h"
#include "storage/disk_image.h"
#include "transfer_fixture.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::PatternDisk;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using hddll::DiskRequest;
using hddll::kDriveParameters;
using hddll::kReadSectors;
using hddll::kWriteSectors;
namespace status = storage::disk_status;

class DiskRequestTest : public DiskTest {};

// The LBA is a double, rounded to the nearest sector with ties going to the even one: 2.5 reads
// sector 2, 3.5 reads sector 4, and -0.4 becomes 0 and is accepted.
TEST_F(DiskRequestTest, ReadsWholeSectorsByRoundedLba) {
  Attach(PatternDisk(100));
  struct Case {
    double lba;
    int16_t count;
    uint64_t sector;
  };
  const Case cases[] = {
      {0, 1, 0},    {2.5, 1, 2},  {3.5, 1, 4},  {2.4999, 1, 2},
      {-0.4, 1, 0}, {84, 16, 84}, {37, 63, 37}, {99, 1, 99},
  };
  // The same sectors whatever rounding mode the floating-point unit is left in.
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD}) {
    std::fesetround(mode);
    for (const Case& c : cases) {
      // Starts at the wrong size, so a read has to resize the buffer to count * 512 bytes as well
      // as fill it.
      hddll::SectorBuffer buffer(7, 'x');
      EXPECT_EQ(DiskRequest(kReadSectors, c.lba, c.count, buffer), status::kOk) << c.lba;
      EXPECT_EQ(buffer, SectorsBytes(c.sector, static_cast<uint32_t>(c.count)))
          << c.lba << " in rounding mode " << mode;
    }
  }
  // The rounding mode belongs to the thread and would carry over into later tests. The checks in
  // the loop are EXPECTs, so a failed one still reaches this line.
  std::fesetround(FE_TONEAREST);
}

// A caller that ignores the status still gets a buffer of the size it asked for, with no stale
// data in it. Finite numbers off the disk, even 1e300, count as a sector not found; NaN and
// infinity name no sector at all and are a bad parameter. The read of 32 to 47 returns zeros
// throughout, although sectors 32 to 39 were readable.
TEST_F(DiskRequestTest, FailedReadStillYieldsCountSectorsOfZeros) {
  storage::FaultPlan plan;
  plan.readErrors = {40};
  Attach(std::make_unique<storage::FaultDisk>(PatternDisk(100), plan));
  struct Case {
    double lba;
    int16_t count;
    uint8_t status;
  };
  const Case cases[] = {
      {40, 1, status::kSectorNotFound},
      {32, 16, status::kSectorNotFound},  // the drive stopped at sector 40
      {99, 2, status::kSectorNotFound},   // reaches past the end
      {100, 1, status::kSectorNotFound},
      {1e300, 1, status::kSectorNotFound},
      {-1, 1, status::kSectorNotFound},
      {std::nan(""), 1, status::kBadParameter},
      {std::numeric_limits<double>::infinity(), 4, status::kBadParameter},
  };
  for (const Case& c : cases) {
    // A good read first, so that the shared transfer buffer holds data.
    hddll::SectorBuffer buffer;
    // Sectors 41 to 99 lie just past the bad sector 40 and run to the end of the disk, so this
    // read succeeds.
    ASSERT_EQ(DiskRequest(kReadSectors, 41, 59, buffer), status::kOk);
    // Longer than the largest result here, 16 * 512 = 8192 bytes, so the failed read must shrink
    // the buffer too.
    buffer.assign(20000, 'x');
    EXPECT_EQ(DiskRequest(kReadSectors, c.lba, c.count, buffer), c.status) << c.lba;
    EXPECT_EQ(buffer, std::string(static_cast<size_t>(c.count) * storage::kSectorBytes, '\0'))
        << c.lba;
  }
}

// The count is checked before anything reaches the BIOS, which is why no INT 13h call is recorded.
TEST_F(DiskRequestTest, CountOutsideOneToSixtyThreeIsABadParameter) {
  Attach(PatternDisk(200));
  machine.recorder().Start();
  for (const int16_t count : {0, 64, -1, -32768, 32767}) {
    hddll::SectorBuffer buffer(3, 'x');
    EXPECT_EQ(DiskRequest(kReadSectors, 0, count, buffer), status::kBadParameter) << count;
    // A positive count still sizes the buffer, so 64 gives 32768 zero bytes; zero and negative
    // counts give an empty one.
    EXPECT_EQ(buffer, std::string(count > 0 ? count * storage::kSectorBytes : 0, '\0')) << count;
    // Seventy sectors are enough data for a count of 64, so that write is refused for its count
    // and not for a short buffer. Variant 1 differs from the disk's contents, so a stray write
    // would show in the comparison below.
    hddll::SectorBuffer data = SectorsBytes(7, 70, 1);
    EXPECT_EQ(DiskRequest(kWriteSectors, 0, count, data), status::kBadParameter) << count;
  }
  EXPECT_TRUE(DiskCalls().empty());
  // Reads through the device itself, because DiskRequest would not accept 70 sectors.
  auto& disk = *machine.Disk(0);
  std::string first(storage::kSectorBytes * 70, '\0');
  disk.Read(0, 70, std::span(reinterpret_cast<uint8_t*>(first.data()), first.size()));
  EXPECT_EQ(first, SectorsBytes(0, 70));
}

TEST_F(DiskRequestTest, WriteLeavesTheCallersBufferAndOtherSectorsAlone) {
  auto& disk = Attach(PatternDisk(50));
  // The four extra bytes lie beyond the two sectors requested: they must neither reach the disk
  // nor be dropped from the buffer. The data is the pattern of sectors 10 and 11 in another
  // variant, so it cannot be mistaken for what sectors 20 and 21 held.
  hddll::SectorBuffer buffer = SectorsBytes(10, 2, 3) + "tail";
  const hddll::SectorBuffer before = buffer;
  EXPECT_EQ(DiskRequest(kWriteSectors, 20.5, 2, buffer), status::kOk);  // sector 20
  EXPECT_EQ(buffer, before);
  const std::string bytes(disk.bytes().begin(), disk.bytes().end());
  EXPECT_EQ(bytes.substr(20 * 512, 1024), SectorsBytes(10, 2, 3));
  EXPECT_EQ(bytes.substr(0, 20 * 512), SectorsBytes(0, 20));
  EXPECT_EQ(bytes.substr(22 * 512), SectorsBytes(22, 28));
}

// 700 bytes cover the first sector but not the 1024 needed for two. The request is refused as a
// whole, so sector 1 stays as it was too.
TEST_F(DiskRequestTest, WriteOfFewerBytesThanSectorsIsRefused) {
  auto& disk = Attach(PatternDisk(10));
  hddll::SectorBuffer buffer(700, 'w');
  EXPECT_EQ(DiskRequest(kWriteSectors, 1, 2, buffer), status::kBadParameter);
  EXPECT_EQ(buffer, std::string(700, 'w'));
  EXPECT_EQ(std::string(disk.bytes().begin(), disk.bytes().end()), SectorsBytes(0, 10));
}

TEST_F(DiskRequestTest, WritesOutsideTheDiskFailAndChangeNothing) {
  auto& disk = Attach(PatternDisk(10));
  struct Case {
    double lba;
    int16_t count;
  };
  // {9, 2} starts on the last sector and runs one past it, and sector 9 must not be written
  // either. -0.6 rounds to -1 and fails, where -0.4 would round to 0. 1e19 is above the largest
  // signed 64-bit integer, so it must not wrap round to a valid sector.
  for (const Case& c : {Case{9, 2}, Case{10, 1}, Case{-1, 1}, Case{-0.6, 1}, Case{1e19, 1}}) {
    hddll::SectorBuffer buffer = SectorsBytes(0, static_cast<uint32_t>(c.count), 9);
    EXPECT_EQ(DiskRequest(kWriteSectors, c.lba, c.count, buffer), status::kSectorNotFound) << c.lba;
  }
  EXPECT_EQ(disk.bytes().size(), 10u * 512);
  EXPECT_EQ(std::string(disk.bytes().begin(), disk.bytes().end()), SectorsBytes(0, 10));
}

TEST_F(DiskRequestTest, ReadOnlyDiskRefusesWritesWithWriteProtected) {
  auto& disk = Attach(PatternDisk(10, /*readOnly=*/true));
  hddll::SectorBuffer buffer = SectorBytes(0, 9);
  EXPECT_EQ(DiskRequest(kWriteSectors, 3, 1, buffer), status::kWriteProtected);
  EXPECT_EQ(std::string(disk.bytes().begin(), disk.bytes().end()), SectorsBytes(0, 10));
  hddll::SectorBuffer read;
  EXPECT_EQ(DiskRequest(kReadSectors, 3, 1, read), status::kOk);
  EXPECT_EQ(read, SectorBytes(3));
}

// Pins down the extended INT 13h calls: AH 42h to read, 43h to write, DL 80h for the first drive,
// and DS:SI pointing at a 16-byte packet. The packet holds its size, a sector count, the buffer's
// offset and segment, and a 64-bit LBA, all little-endian.
TEST_F(DiskRequestTest, PacketAndTransferBufferInConventionalMemory) {
  Attach(std::make_unique<disk_testing::SparseDisk>(uint64_t{1} << 40));
  machine.recorder().Start();
  const uint64_t lba = (uint64_t{1} << 32) + 5;  // the packet's high half is used
  hddll::SectorBuffer buffer;
  ASSERT_EQ(DiskRequest(kReadSectors, static_cast<double>(lba), 3, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorsBytes(lba, 3));

  const auto calls = DiskCalls();
  ASSERT_EQ(calls.size(), 1u);
  const pc::RegisterArray& in = calls[0].in;
  EXPECT_EQ(in.ax, 0x4200);
  EXPECT_EQ(in.dx, 0x0080);
  // The packet is read after the call has returned, which works because the disk module keeps its
  // block of conventional memory between requests.
  const std::string packet = MemoryAt({in.ds, in.si}, 16);
  // The length is passed because the bytes contain zeros, at which a plain C string would end.
  const std::string expectedHead("\x10\x00\x03\x00", 4);
  EXPECT_EQ(packet.substr(0, 4), expectedHead);
  EXPECT_EQ(packet.substr(8), std::string("\x05\x00\x00\x00\x01\x00\x00\x00", 8));
  // Bytes 6 and 7 are the segment, 4 and 5 the offset. Each goes through uint8_t first: a plain
  // char of 80h or more may be negative and would set the upper bits when widened.
  const pc::FarPointer transfer{
      static_cast<uint16_t>(static_cast<uint8_t>(packet[6]) | static_cast<uint8_t>(packet[7]) << 8),
      static_cast<uint16_t>(static_cast<uint8_t>(packet[4]) | static_cast<uint8_t>(packet[5])
                                                                  << 8)};
  EXPECT_GE(transfer.segment, pc::kArenaFirstSegment);
  EXPECT_EQ(MemoryAt(transfer, 3 * 512), SectorsBytes(lba, 3));

  // Starting again drops the read recorded above, so the write is the single call found below.
  machine.recorder().Start();
  hddll::SectorBuffer data = SectorBytes(1, 4);
  // 2147483649 is 2^31 + 1, or 80000001h. It does not fit a signed 32-bit integer, and the four
  // zero bytes after it in the packet show that no sign was extended.
  ASSERT_EQ(DiskRequest(kWriteSectors, 2147483649.0, 1, data), status::kOk);
  const auto writes = DiskCalls();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].in.ax, 0x4300);
  EXPECT_EQ(writes[0].in.dx, 0x0080);
  const std::string writePacket = MemoryAt({writes[0].in.ds, writes[0].in.si}, 16);
  EXPECT_EQ(writePacket.substr(0, 4), std::string("\x10\x00\x01\x00", 4));
  EXPECT_EQ(writePacket.substr(8), std::string("\x01\x00\x00\x80\x00\x00\x00\x00", 8));
  const auto& sparse = static_cast<disk_testing::SparseDisk&>(*machine.Disk(0));
  ASSERT_EQ(sparse.written().count(2147483649u), 1u);
  EXPECT_EQ(sparse.written().at(2147483649u), data);
}

// The LBA and count mean nothing to this function. The disk has 48295 sectors; at 255 * 63 = 16065
// per cylinder that is 3 whole cylinders, and the 100 sectors left over appear only in the total.
TEST_F(DiskRequestTest, DriveParametersFillTheCallersTableInPlace) {
  auto& disk = Attach(std::make_unique<disk_testing::SparseDisk>(16065 * 3 + 100));
  machine.recorder().Start();
  hddll::SectorBuffer table(512, ' ');
  ASSERT_EQ(DiskRequest(kDriveParameters, 12345, 1, table), status::kOk);
  const auto calls = DiskCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ax, 0x4800);
  EXPECT_EQ(calls[0].in.dx, 0x0080);
  // The block also holds the spaces beyond the table, so the caller's bytes were copied in before
  // the call and the whole buffer copied back after it.
  EXPECT_EQ(MemoryAt({calls[0].in.ds, calls[0].in.si}, 512), table);

  // In order: size 30, flags 2, then 3 cylinders, 255 heads and 63 sectors per track, the total
  // BCA7h = 48295 in eight bytes, 200h = 512 bytes per sector, and four bytes of FFh.
  const std::string expected = std::string("\x1E\x00\x02\x00", 4) +
                               std::string("\x03\x00\x00\x00\xFF\x00\x00\x00\x3F\x00\x00\x00", 12) +
                               std::string("\xA7\xBC\x00\x00\x00\x00\x00\x00\x00\x02", 10) +
                               std::string("\xFF\xFF\xFF\xFF", 4);
  EXPECT_EQ(table.substr(0, 30), expected);
  EXPECT_EQ(table.substr(30), std::string(482, ' '));
  EXPECT_TRUE(disk.written().empty());
}

// A failed parameter call leaves the buffer alone, unlike a failed read, which still delivers its
// count of zeroed sectors.
TEST_F(DiskRequestTest, DriveParametersWithoutADiskLeaveTheBufferAsItWas) {
  hddll::SectorBuffer table(512, ' ');
  EXPECT_EQ(DiskRequest(kDriveParameters, 0, 1, table), status::kBadParameter);
  EXPECT_EQ(table, std::string(512, ' '));
  hddll::SectorBuffer tiny(20, ' ');
  EXPECT_EQ(DiskRequest(kDriveParameters, 0, 1, tiny), status::kBadParameter);
  hddll::SectorBuffer read;
  EXPECT_EQ(DiskRequest(kReadSectors, 0, 2, read), status::kBadParameter);
  EXPECT_EQ(read, std::string(1024, '\0'));
}

TEST_F(DiskRequestTest, DiskModuleKeepsOneBlockOfConventionalMemory) {
  Attach(PatternDisk(64));
  hddll::SectorBuffer buffer;
  // The first request comes before the measurement, so that the block the module keeps is already
  // taken.
  DiskRequest(kReadSectors, 0, 1, buffer);
  // A one-byte block lands in the first free place, and the temporary is gone at the end of the
  // statement. The same segment later means that nothing was left allocated in between.
  const auto free = program::DosBlock(1).at().segment;
  // The highest start is 47, and 47 + 16 = 63 stays inside the 64 sectors.
  for (int i = 0; i < 1000; ++i) DiskRequest(kReadSectors, i % 48, 16, buffer);
  hddll::SectorBuffer table(512, ' ');
  DiskRequest(kDriveParameters, 0, 1, table);
  EXPECT_EQ(program::DosBlock(1).at().segment, free);
}

// DOS counts paragraphs in 16 bits and its arena ends below video memory: a buffer it
// cannot hold is refused whole, never cut to what a truncated count would give.
TEST_F(DiskRequestTest, DriveParameterBufferDosCannotHoldIsABadParameter) {
  Attach(PatternDisk(64));
  struct Case {
    size_t bytes;
    uint8_t status;
  };
  // 600 KB is 38400 paragraphs, which fits 16 bits but not the arena. 2^20 + 1 bytes round up to
  // 65537 paragraphs, which cut to 16 bits would be 1, and 2^21 bytes are 131072, which would be
  // 0; either could pass for a small request.
  for (const Case c :
       {Case{64 * 1024, status::kOk}, Case{600 * 1024, status::kBadParameter},
        Case{(1u << 20) + 1, status::kBadParameter}, Case{2u << 20, status::kBadParameter}}) {
    hddll::SectorBuffer table(c.bytes, ' ');
    EXPECT_EQ(DiskRequest(kDriveParameters, 0, 1, table), c.status) << c.bytes;
    if (c.status == status::kOk) {
      EXPECT_EQ(table.substr(0, 2), std::string("\x1E\x00", 2));
      EXPECT_EQ(table.substr(30), std::string(c.bytes - 30, ' '));
    } else {
      EXPECT_EQ(table, std::string(c.bytes, ' ')) << c.bytes;
    }
  }
  // 65537 paragraphs again, asked of DosBlock directly: a block that failed reports no size and an
  // empty span.
  program::DosBlock wide((size_t{0xFFFF} + 2) * 16);
  EXPECT_FALSE(wide.ok());
  EXPECT_EQ(wide.size(), 0u);
  EXPECT_TRUE(wide.bytes().empty());
  // Nothing was taken from the arena by the refused requests.
  program::DosBlock all((size_t{pc::kArenaEndSegment} - pc::kArenaFirstSegment - 0x800) * 16);
  // The 800h paragraphs held back are 32768 bytes; the rest of the arena must still be free in one
  // piece.
  EXPECT_TRUE(all.ok());
}

// Real host errors: the kernel's EIO for a read of an unmapped address through
// /proc/self/mem, and ENOSPC from /dev/full. The status is the one a disk would give; the
// error number stays available for the messages.
TEST_F(DiskRequestTest, HostErrorsGiveADisksStatusAndKeepTheirNumber) {
  const int memFd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  const int fullFd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  if (memFd < 0 || fullFd < 0) GTEST_SKIP() << "no /proc/self/mem or /dev/full here";
  // Drives are numbered in the order they are attached: this is 80h, the one DiskRequest uses, the
  // next is 81h, and the pattern disk further down is 82h.
  Attach(std::make_unique<storage::FileDisk>(memFd, "mem", 64, true));
  Attach(std::make_unique<storage::FileDisk>(fullFd, "full", 64, false));

  hddll::SectorBuffer buffer;
  EXPECT_EQ(DiskRequest(kReadSectors, 0, 1, buffer), status::kUncorrectable);
  EXPECT_EQ(buffer, std::string(512, '\0'));
  const hddll::DiskError error = hddll::LastDiskError();
  EXPECT_EQ(error.status, status::kUncorrectable);
  EXPECT_EQ(error.hostError, EIO);
  EXPECT_EQ(hddll::DiskErrorText(error), std::strerror(EIO));
  EXPECT_EQ(machine.Disk(0)->LastHostError(), EIO);

  // Drive 81h through the BIOS: a write the medium cannot take is a write fault.
  const std::string data = SectorBytes(2);
  auto block = machine.memory().Block({0x3000, 0}, 512);
  std::copy(data.begin(), data.end(), block->begin());
  pc::Memory& m = machine.memory();
  const uint32_t p = pc::FarPointer{0x2000, 0}.Linear();
  // A packet built by hand at 2000:0000, since DiskRequest only reaches drive 80h: 16 bytes long,
  // one sector, buffer at 3000:0000, LBA 2.
  m.Write8(p, 16);
  m.Write16(p + 2, 1);
  m.Write16(p + 4, 0);
  m.Write16(p + 6, 0x3000);
  m.Write64(p + 8, 2);
  pc::RegisterArray r;
  r.ax = 0x4300;
  r.dx = 0x81;
  r.ds = 0x2000;
  machine.Interrupt(0x13, r);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.Ah(), status::kWriteFault);
  pc::RegisterArray last;
  // AH 01h asks for the status of the drive's last operation. This BIOS also hands back the host's
  // error number in CX.
  last.ax = 0x0100;
  last.dx = 0x81;
  machine.Interrupt(0x13, last);
  EXPECT_EQ(last.Ah(), status::kWriteFault);
  EXPECT_EQ(last.cx, ENOSPC);

  // A request that succeeds clears both.
  Attach(PatternDisk(8));
  // The packet in memory is used again, now to read sector 2 of the new disk. AX has to be loaded
  // again because the previous call returned its status in AH.
  r.dx = 0x82;
  r.ax = 0x4200;
  machine.Interrupt(0x13, r);
  EXPECT_FALSE(r.Carry());
  last.ax = 0x0100;
  last.dx = 0x82;
  machine.Interrupt(0x13, last);
  EXPECT_FALSE(last.Carry());
  EXPECT_EQ(last.Ah(), status::kOk);
  EXPECT_EQ(last.cx, 0);
}

// DiskReadInPlace gives a view of the transfer buffer instead of a copy. The next request uses the
// same buffer, so each view is compared before another call is made.
TEST_F(DiskRequestTest, ReadInPlaceViewsTheTransferBuffer) {
  auto& disk = Attach(std::make_unique<storage::FaultDisk>(PatternDisk(256), storage::FaultPlan{}));
  disk.plan().readErrors = {100};
  std::span<const uint8_t> view;
  ASSERT_EQ(hddll::DiskReadInPlace(16.5, 16, view), status::kOk);  // ties to even: 16
  EXPECT_EQ(std::string(view.begin(), view.end()), SectorsBytes(16, 16));
  // On a host page of its own, so that copies out of it run at full speed.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view.data()) % 4096, 0u);

  // Sectors 96 to 103 include the bad 100. As with DiskRequest, the failed read shows zeros for
  // the full count.
  EXPECT_EQ(hddll::DiskReadInPlace(96, 8, view), status::kSectorNotFound);
  EXPECT_EQ(std::string(view.begin(), view.end()), std::string(8 * 512, '\0'));
  // A bad count gives an empty view, even for 64, where DiskRequest would deliver 64 sectors of
  // zeros.
  for (const int16_t count : {0, 64, -1}) {
    EXPECT_EQ(hddll::DiskReadInPlace(0, count, view), status::kBadParameter);
    EXPECT_TRUE(view.empty());
  }
  EXPECT_EQ(hddll::DiskReadInPlace(-1, 1, view), status::kSectorNotFound);
  EXPECT_EQ(hddll::DiskReadInPlace(255, 2, view), status::kSectorNotFound);
  ASSERT_EQ(hddll::DiskReadInPlace(255, 1, view), status::kOk);
  EXPECT_EQ(std::string(view.begin(), view.end()), SectorBytes(255));
}

}  // namespace

namespace {

// A long sequential run is read ahead in large requests and served from the window: its
// bytes are the disk's, a write in the middle of it is read back as written, a window that
// cannot be read leaves each chunk to say for itself (the bad one fails with its status, its
// neighbours read), and with exact reads on the disk sees only the requests made.
TEST_F(DiskRequestTest, SequentialRunsAreReadAheadAndStayExact) {
  storage::FaultPlan plan;
  plan.readErrors = {1500};
  // The spy sits outside the fault disk, so it also records the requests that fail.
  auto spy = std::make_unique<transfer_testing::SpyDisk>(
      std::make_unique<storage::FaultDisk>(PatternDisk(2000), plan));
  transfer_testing::SpyDisk& disk = Attach(std::move(spy));
  hddll::SectorBuffer buffer;
  hddll::SectorBuffer written = SectorsBytes(5, 16);
  for (int64_t lba = 0; lba + 16 <= 2000; lba += 16) {
    // Sectors 330 to 345 are written just before 320 is read, in the middle of the run. They
    // straddle two chunks: six sectors at the end of the one at 320 and ten at the start of the
    // one at 336, which is how the expected bytes are patched below.
    if (lba == 320) {
      ASSERT_EQ(DiskRequest(kWriteSectors, 330, 16, written), status::kOk);
    }
    const uint8_t got = DiskRequest(kReadSectors, static_cast<double>(lba), 16, buffer);
    // The chunk from 1488 to 1503 holds the bad sector 1500; the chunks on both sides must still
    // read correctly.
    if (lba == 1488) {
      EXPECT_EQ(got, status::kSectorNotFound);
      continue;
    }
    ASSERT_EQ(got, status::kOk) << lba;
    std::string expected = SectorsBytes(static_cast<uint64_t>(lba), 16);
    if (lba == 320) expected.replace(10 * 512, 6 * 512, written.substr(0, 6 * 512));
    if (lba == 336) expected.replace(0, 10 * 512, written.substr(6 * 512));
    EXPECT_EQ(buffer, expected) << lba;
  }
  // The loop makes 125 reads of 16 sectors. At most 40 may reach the disk, and at least five of
  // those must be larger than what was asked for.
  uint64_t large = 0;
  for (const transfer_testing::Request& r : disk.Reads()) large += r.count > 16 ? 1 : 0;
  EXPECT_GE(large, 5u);
  EXPECT_LE(disk.Reads().size(), 40u);

  disk.requests.clear();
  // With exact reads on, the same sequential pattern must reach the disk as requests of 16
  // sectors, with nothing read ahead.
  ASSERT_EQ(hddll::DiskReadExactly(true), status::kOk);
  for (int64_t lba = 0; lba < 400; lba += 16) {
    std::span<const uint8_t> view;
    ASSERT_EQ(hddll::DiskReadInPlace(static_cast<double>(lba), 16, view), status::kOk);
  }
  for (const transfer_testing::Request& r : disk.Reads()) EXPECT_EQ(r.count, 16u) << r.lba;
  hddll::DiskReadExactly(false);
}

}  // namespace
