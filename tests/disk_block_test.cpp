// Block devices, on loop devices made for the test. Setting up a loop device changes the
// machine, so these run only when asked for: as root with HDSECTOR_LOOP_TESTS=1.

#include "storage/disk_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/disk_opening.h"
#include "cli/undo.h"
#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "program_run.h"
#include "storage/disk_journal.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using hddll::DiskRequest;
namespace status = storage::disk_status;

using testing_support::Contains;

// A loop device over an image file, detached at the end.
class LoopDevice {
 public:
  LoopDevice(const std::string& image, const std::string& options) {
    const std::string command = "losetup -f --show " + options + " '" + image + "' 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, p) != nullptr) device_ = line;
      ::pclose(p);
    }
    while (!device_.empty() && device_.back() == '\n') device_.pop_back();
  }
  ~LoopDevice() {
    // A loop device left behind is the machine's to clean up; nothing here can mend it.
    if (!device_.empty() && std::system(("losetup -d " + device_).c_str()) != 0) return;
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

class BlockDeviceTest : public DiskTest {
 protected:
  void SetUp() override {
    const char* wanted = std::getenv("HDSECTOR_LOOP_TESTS");
    if (wanted == nullptr || std::string(wanted) != "1" || ::geteuid() != 0) {
      // GTEST_SKIP leaves SetUp and keeps the test body from running, so neither the image nor a
      // loop device is made.
      GTEST_SKIP() << "loop device tests run as root with HDSECTOR_LOOP_TESTS=1";
    }
    image = dir.File("backing.img");
    // Sectors 0 to 63 carry the pattern and zeros fill the rest up to 8 MiB, which is 8388608 /
    // 512 = 16384 sectors.
    WriteFile(image, SectorsBytes(0, 64) + std::string((8 << 20) - 64 * 512, '\0'));
  }
  ScratchDir dir;
  std::string image;
};

TEST_F(BlockDeviceTest, SizeReadsWritesAndBounds) {
  LoopDevice loop(image, "");
  ASSERT_FALSE(loop.device().empty());
  storage::DiskOpenResult opened = storage::OpenBlockDevice(loop.device(), false);
  ASSERT_TRUE(opened.disk) << opened.error;
  EXPECT_TRUE(opened.notices.empty());
  EXPECT_EQ(opened.disk->SectorCount(), 16384u);
  EXPECT_FALSE(opened.disk->ReadOnly());
  Attach(std::move(opened.disk));

  hddll::SectorBuffer buffer;
  EXPECT_EQ(DiskRequest(hddll::kReadSectors, 3, 16, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorsBytes(3, 16));
  hddll::SectorBuffer data = SectorBytes(7, 1);
  EXPECT_EQ(DiskRequest(hddll::kWriteSectors, 7, 1, data), status::kOk);
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(ReadFile(image).substr(7 * 512, 512), data);  // durable once synced
  EXPECT_EQ(DiskRequest(hddll::kWriteSectors, 16384, 1, data), status::kSectorNotFound);
  EXPECT_EQ(DiskRequest(hddll::kReadSectors, 16383, 2, buffer), status::kSectorNotFound);
}

TEST_F(BlockDeviceTest, FourKLogicalSectorsStillAddress512ByteSectors) {
  LoopDevice loop(image, "--sector-size 4096");
  ASSERT_FALSE(loop.device().empty());
  storage::DiskOpenResult opened = storage::OpenBlockDevice(loop.device(), false);
  ASSERT_TRUE(opened.disk) << opened.error;
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_TRUE(Contains(opened.notices[0], "4096-byte logical sectors")) << opened.notices[0];
  EXPECT_EQ(opened.disk->SectorCount(), 16384u);
  Attach(std::move(opened.disk));

  hddll::SectorBuffer data = SectorBytes(9, 2);
  EXPECT_EQ(DiskRequest(hddll::kWriteSectors, 9, 1, data), status::kOk);  // inside a 4K block
  hddll::SectorBuffer buffer;
  EXPECT_EQ(DiskRequest(hddll::kReadSectors, 8, 3, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorBytes(8) + data + SectorBytes(10));
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(ReadFile(image).substr(0, 64 * 512), SectorsBytes(0, 9) + data + SectorsBytes(10, 54));
}

TEST_F(BlockDeviceTest, DeviceInUseOrReadOnlyOpensReadOnlyWithANotice) {
  LoopDevice loop(image, "");
  ASSERT_FALSE(loop.device().empty());
  const int holder = ::open(loop.device().c_str(), O_RDONLY | O_EXCL);  // as a mount holds it
  ASSERT_GE(holder, 0);
  pc::Machine other;
  const cli::DiskOpening opened = cli::OpenDisks({.disks = {loop.device()}}, other);
  ::close(holder);
  ASSERT_TRUE(opened.ok()) << opened.error;
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_EQ(opened.notices[0],
            "hdsector: " + loop.device() + " is in use (mounted?): opened read-only");
  EXPECT_TRUE(other.Disk(0)->ReadOnly());

  LoopDevice readOnlyLoop(image, "-r");
  ASSERT_FALSE(readOnlyLoop.device().empty());
  storage::DiskOpenResult ro = storage::OpenBlockDevice(readOnlyLoop.device(), false);
  ASSERT_TRUE(ro.disk);
  EXPECT_TRUE(ro.disk->ReadOnly());
  ASSERT_EQ(ro.notices.size(), 1u);
  EXPECT_TRUE(Contains(ro.notices[0], "is read-only"));
  Attach(std::move(ro.disk));
  hddll::SectorBuffer data = SectorBytes(0, 3);
  EXPECT_EQ(DiskRequest(hddll::kWriteSectors, 0, 1, data), status::kWriteProtected);
  EXPECT_EQ(ReadFile(image).substr(0, 512), SectorBytes(0));
}

// A journal of one block device is refused on another with the same bytes, and put back
// on its own.
TEST_F(BlockDeviceTest, UndoGoesToTheBlockDeviceItWasWrittenFor) {
  const std::string copy = dir.File("copy.img");
  WriteFile(copy, ReadFile(image));
  LoopDevice loop(image, ""), other(copy, "");
  ASSERT_FALSE(loop.device().empty());
  ASSERT_FALSE(other.device().empty());
  std::string path;
  {
    // A run on it, over before the undo: the run holds the device exclusively.
    pc::Machine run;
    const cli::Options options{.disks = {loop.device()}, .journalDir = dir.File("journals")};
    ASSERT_TRUE(cli::OpenDisks(options, run).ok());
    const std::string data = SectorBytes(5, 1);
    ASSERT_EQ(run.Disk(0)->Write(5, 1, {reinterpret_cast<const uint8_t*>(data.data()), 512}),
              status::kOk);
    ASSERT_EQ(run.Disk(0)->Commit(), status::kOk);
    ASSERT_NE(run.Disk(0)->Journal(), nullptr);
    path = run.Disk(0)->Journal()->JournalPath();
  }
  std::FILE* null = std::fopen("/dev/null", "r+");
  const auto undo = [&](const std::string& disk) {
    cli::Options o{.undoJournal = path, .yes = true};
    o.disks = {disk};
    return cli::RunUndo(o, null, null, null);
  };
  EXPECT_EQ(undo(other.device()), 1);
  EXPECT_TRUE(ReadFile(copy).substr(0, 64 * 512) == SectorsBytes(0, 64));
  EXPECT_NE(ReadFile(image).substr(5 * 512, 512), SectorBytes(5));
  EXPECT_EQ(undo(loop.device()), 0);
  EXPECT_TRUE(ReadFile(image).substr(0, 64 * 512) == SectorsBytes(0, 64));
  std::fclose(null);
}

// The file behind a loop device is the disk as much as the device is: a rescue of the
// device (here from 1 MiB into the file) never writes into it.
TEST_F(BlockDeviceTest, TheFileBehindALoopDeviceIsTheDiskToo) {
  LoopDevice loop(image, "-o 1048576");
  ASSERT_FALSE(loop.device().empty());
  const std::string before = ReadFile(image);
  testing_support::ProgramRun run;
  run.directory = dir.path().string();
  run.args = {"--rescue", loop.device(), image};
  EXPECT_EQ(run.Run(), 2);
  EXPECT_NE(run.Err().find("The image cannot be the disk itself"), std::string::npos) << run.Err();
  EXPECT_TRUE(ReadFile(image) == before);
}

}  // namespace
