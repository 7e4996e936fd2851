// Written sectors become durable once per operation (before the next poll, frame or end),
// and long work without polls lets the host present frames, throttled, between requests.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "hddll/write_announce.h"
#include "storage/disk_image.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::PatternDisk;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using hddll::DiskRequest;
using hddll::kReadSectors;
using hddll::kWriteSectors;
namespace status = storage::disk_status;

class DiskSyncTest : public DiskTest {
 protected:
  storage::FileDisk& AttachImage(uint32_t sectors) {
    path = dir.File("disk.img");
    std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(path, sectors);
    return Attach(
        std::unique_ptr<storage::FileDisk>(static_cast<storage::FileDisk*>(disk.release())));
  }
  // A virtual clock for the busy throttle: each look at it is a millisecond later.
  void OneMillisecondPerLook() {
    machine.clock().Set([this] { return ++nowMs; });
  }
  ScratchDir dir;
  std::string path;
  uint64_t nowMs = 0;
};

TEST_F(DiskSyncTest, ARunOfWritesIsSyncedOnceBeforeThePollThatFollowsIt) {
  storage::FileDisk& disk = AttachImage(256);
  machine.clock().Set([] { return uint64_t{0}; });  // no busy frame comes between the writes
  for (int i = 0; i < 10; ++i) {
    hddll::SectorBuffer data = SectorsBytes(16 * i, 16, 1);
    ASSERT_EQ(DiskRequest(kWriteSectors, 16 * i, 16, data), status::kOk);
  }
  EXPECT_TRUE(disk.Dirty());
  EXPECT_EQ(disk.SyncCount(), 0u);
  // Reads see the writes before any sync.
  hddll::SectorBuffer back;
  ASSERT_EQ(DiskRequest(kReadSectors, 150, 4, back), status::kOk);
  EXPECT_EQ(back, SectorsBytes(150, 4, 1));

  machine.Poll(pc::PollKind::Keyboard);
  EXPECT_FALSE(disk.Dirty());
  EXPECT_EQ(disk.SyncCount(), 1u);
  machine.Poll(pc::PollKind::Mouse);
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(disk.SyncCount(), 1u);  // nothing new to sync

  hddll::SectorBuffer one = SectorBytes(200, 2);
  ASSERT_EQ(DiskRequest(kWriteSectors, 200, 1, one), status::kOk);
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(disk.SyncCount(), 2u);
  EXPECT_EQ(ReadFile(path),
            SectorsBytes(0, 160, 1) + SectorsBytes(160, 40) + one + SectorsBytes(201, 55));
}

// A stream of sequential writes is gathered into large ones: every read sees them at
// once, through the read-ahead window or not, and the file holds them after the commit.
TEST_F(DiskSyncTest, AStreamOfWritesIsGatheredAndEveryReadSeesIt) {
  AttachImage(4096);
  std::string expected = SectorsBytes(0, 4096);
  auto write = [&](uint64_t lba, uint32_t count, uint8_t variant) {
    hddll::SectorBuffer data = SectorsBytes(lba, count, variant);
    ASSERT_EQ(
        DiskRequest(kWriteSectors, static_cast<double>(lba), static_cast<int16_t>(count), data),
        status::kOk);
    expected.replace(lba * 512, data.size(), data);
  };
  auto read = [&](uint64_t lba, int16_t count) {
    hddll::SectorBuffer back;
    EXPECT_EQ(DiskRequest(kReadSectors, static_cast<double>(lba), count, back), status::kOk);
    EXPECT_EQ(back, expected.substr(lba * 512, back.size())) << lba;
  };
  for (uint64_t lba = 0; lba < 3200; lba += 16) write(lba, 16, 1);
  read(3184, 16);  // the last gathered chunk
  read(100, 4);
  for (uint64_t lba = 0; lba < 4096; lba += 16) read(lba, 16);  // sequential: the window
  write(3000, 3, 2);                                            // out of the stream
  for (uint64_t lba = 3200; lba < 4000; lba += 40) write(lba, 40, 3);
  read(3990, 20);
  ASSERT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(DiskSyncTest, GatheredWritesNeverExtendAFileShortenedUnderThem) {
  AttachImage(1024);
  for (int i = 0; i < 20; ++i) {
    hddll::SectorBuffer data = SectorsBytes(16 * i, 16, 1);
    ASSERT_EQ(DiskRequest(kWriteSectors, 16 * i, 16, data), status::kOk);
  }
  std::filesystem::resize_file(path, 100 * 512);
  EXPECT_EQ(hddll::DiskSync(), status::kSectorNotFound);
  EXPECT_EQ(std::filesystem::file_size(path), 100u * 512);
}

// fdatasync on /dev/null fails (EINVAL) after its writes succeeded: the failure found at a
// poll, where nobody asked, is reported to the next write; an explicit sync reports its own.
TEST_F(DiskSyncTest, AFailedSyncReachesTheProgramWithItsErrorNumber) {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/null";
  Attach(std::make_unique<storage::FileDisk>(fd, "null", 64, false));
  hddll::SectorBuffer data = SectorBytes(3);
  ASSERT_EQ(DiskRequest(kWriteSectors, 3, 1, data), status::kOk);
  EXPECT_EQ(hddll::DiskSync(), status::kWriteFault);
  EXPECT_EQ(hddll::LastDiskError().hostError, EINVAL);
  EXPECT_EQ(hddll::DiskSync(), status::kOk);  // reported once

  ASSERT_EQ(DiskRequest(kWriteSectors, 3, 1, data), status::kOk);
  machine.Poll(pc::PollKind::Keyboard);
  EXPECT_EQ(DiskRequest(kWriteSectors, 4, 1, data), status::kWriteFault);
  const hddll::DiskError error = hddll::LastDiskError();
  EXPECT_EQ(error.status, status::kWriteFault);
  EXPECT_EQ(error.hostError, EINVAL);
  EXPECT_EQ(DiskRequest(kWriteSectors, 4, 1, data), status::kOk);
}

TEST_F(DiskSyncTest, LongWorkGetsThrottledFramesAfterItsWritesAreDurable) {
  storage::FileDisk& disk = AttachImage(2048);
  OneMillisecondPerLook();
  int dirtyFrames = 0;
  host.OnBusy([&](pc::Machine&) { dirtyFrames += disk.Dirty() ? 1 : 0; });
  hddll::SectorBuffer buffer;
  // Sectors apart: every request goes to the BIOS (a sequential run is served read ahead).
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(DiskRequest(kReadSectors, i * 7 % 2048, 1, buffer), status::kOk);
  }
  // A run of about a second: a frame every 16 ms and a little (the clock moves on as the
  // frame is made), never one a millisecond as an unthrottled host would get.
  EXPECT_GE(host.BusyFrames(), 50u);
  EXPECT_LE(host.BusyFrames(), 70u);

  // Frames after writes wait for a sync, so they come every 100 ms.
  machine.Poll(pc::PollKind::Keyboard);
  const uint64_t readFrames = host.BusyFrames();
  for (int i = 0; i < 1000; ++i) {
    hddll::SectorBuffer data = SectorBytes(i % 2048);
    ASSERT_EQ(DiskRequest(kWriteSectors, i % 2048, 1, data), status::kOk);
  }
  EXPECT_GE(host.BusyFrames() - readFrames, 8u);
  EXPECT_LE(host.BusyFrames() - readFrames, 11u);
  EXPECT_EQ(dirtyFrames, 0);

  // Work that polls gets its frames from the polls: a screen's few requests between two
  // polls never show it half-drawn, however long they take.
  machine.Poll(pc::PollKind::Keyboard);
  const uint64_t frames = host.BusyFrames();
  for (int i = 0; i < 7; ++i) {
    nowMs += 5000;
    hddll::SectorBuffer data = SectorBytes(7);
    ASSERT_EQ(DiskRequest(kWriteSectors, 7, 1, data), status::kOk);
  }
  EXPECT_EQ(host.BusyFrames(), frames);
}

// Inside an announced run of writes the frames show progress, not success: they come at the
// frame rate without syncs, and the one sync is the transfer's own, before it reports.
TEST_F(DiskSyncTest, AnAnnouncedRunOfWritesGetsFramesWithoutSyncs) {
  storage::FileDisk& disk = AttachImage(2048);
  OneMillisecondPerLook();
  ASSERT_EQ(hddll::BeginWrites(0, 2048, false), status::kOk);
  for (int i = 0; i < 1000; ++i) {
    hddll::SectorBuffer data = SectorBytes(i, 3);
    ASSERT_EQ(DiskRequest(kWriteSectors, i, 1, data), status::kOk);
  }
  EXPECT_GE(host.BusyFrames(), 50u);
  EXPECT_EQ(disk.SyncCount(), 0u);
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(disk.SyncCount(), 1u);
  hddll::EndWrites();

  // After the run, a frame that follows writes waits for their sync again.
  int dirtyFrames = 0;
  host.OnBusy([&](pc::Machine&) { dirtyFrames += disk.Dirty() ? 1 : 0; });
  for (int i = 0; i < 300; ++i) {
    hddll::SectorBuffer data = SectorBytes(i, 4);
    ASSERT_EQ(DiskRequest(kWriteSectors, i, 1, data), status::kOk);
  }
  EXPECT_GT(disk.SyncCount(), 1u);
  EXPECT_EQ(dirtyFrames, 0);
}

// A host that stops the program during long work (Ctrl+C) does so between requests: every
// request before the stop completed, none after it began.
TEST_F(DiskSyncTest, AStopDuringLongWorkComesBetweenRequests) {
  auto& disk = Attach(PatternDisk(512));
  OneMillisecondPerLook();
  host.OnBusy([](pc::Machine&) { throw pc::ProgramStopped("interrupted", 130); });
  int done = 0;
  const bool returned = Run([&] {
    for (int i = 0; i < 512; ++i) {
      hddll::SectorBuffer data = SectorBytes(i, 5);
      if (DiskRequest(kWriteSectors, i, 1, data) == status::kOk) ++done;
    }
  });
  EXPECT_FALSE(returned);
  ASSERT_GT(done, 0);
  ASSERT_LT(done, 512);
  // The request during which the stop came had landed too.
  for (int i = 0; i < 512; ++i) {
    const std::string expected = i <= done ? SectorBytes(i, 5) : SectorBytes(i);
    ASSERT_EQ(std::string(disk.Sector(i).begin(), disk.Sector(i).end()), expected) << i;
  }
}

}  // namespace
