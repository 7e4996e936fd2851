// Written sectors become durable once per operation (before the next poll, frame or end),
// and long work without polls lets the host present frames, throttled, between requests.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "pc/disk_image.h"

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
namespace status = pc::disk_status;

class DiskSyncTest : public DiskTest {
 protected:
  pc::FileDisk& AttachImage(uint32_t sectors) {
    path = dir.File("disk.img");
    WriteFile(path, SectorsBytes(0, sectors));
    pc::DiskOpenResult opened = pc::OpenImageFile(path, false);
    EXPECT_TRUE(opened.disk);
    return Attach(std::unique_ptr<pc::FileDisk>(static_cast<pc::FileDisk*>(opened.disk.release())));
  }
  // A virtual clock for the busy throttle: each look at it is a millisecond later.
  void OneMillisecondPerLook() {
    machine.SetClock([this] { return now += std::chrono::milliseconds(1); });
  }
  ScratchDir dir;
  std::string path;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(DiskSyncTest, ARunOfWritesIsSyncedOnceBeforeThePollThatFollowsIt) {
  pc::FileDisk& disk = AttachImage(256);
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

// fdatasync on /dev/null fails (EINVAL) after its writes succeeded: the failure found at a
// poll, where nobody asked, is reported to the next write; an explicit sync reports its own.
TEST_F(DiskSyncTest, AFailedSyncReachesTheProgramWithItsErrorNumber) {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/null";
  Attach(std::make_unique<pc::FileDisk>(fd, "null", 64, false));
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
  pc::FileDisk& disk = AttachImage(2048);
  OneMillisecondPerLook();
  int dirtyFrames = 0;
  host.OnBusy([&](pc::Machine&) { dirtyFrames += disk.Dirty() ? 1 : 0; });
  for (int i = 0; i < 1000; ++i) {
    hddll::SectorBuffer data = SectorBytes(i % 2048);
    ASSERT_EQ(DiskRequest(kWriteSectors, i % 2048, 1, data), status::kOk);
  }
  // About one frame per 17 ms of a 1000 ms run (two looks at the clock per frame).
  EXPECT_GE(host.BusyFrames(), 40u);
  EXPECT_LE(host.BusyFrames(), 60u);
  EXPECT_EQ(dirtyFrames, 0);

  // Work that polls gets its frames from the polls: a request right after one is no
  // busy point, however long the poll took.
  machine.Poll(pc::PollKind::Keyboard);
  const uint64_t frames = host.BusyFrames();
  now += std::chrono::seconds(5);
  hddll::SectorBuffer data = SectorBytes(7);
  ASSERT_EQ(DiskRequest(kWriteSectors, 7, 1, data), status::kOk);
  EXPECT_EQ(host.BusyFrames(), frames);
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
