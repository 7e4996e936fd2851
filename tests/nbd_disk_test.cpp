// Disks served over NBD by a real nbdkit: size and write protection from the server,
// its errors (error, protect and ddrescue filters) as BIOS statuses, a server that goes
// away or stops answering as a status at once, and the undo journal of an NBD disk.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "cli/command_line.h"
#include "cli/disk_opening.h"
#include "cli/undo.h"
#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "nbdkit_server.h"
#include "storage/disk_journal.h"
#include "storage/disk_nbd.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using hddll::DiskRequest;
using hddll::kReadSectors;
using hddll::kWriteSectors;
using testing_support::NbdkitServer;
namespace status = storage::disk_status;

using testing_support::Contains;

// Gives each test a scratch directory with an image of 64 sectors whose contents differ by sector
// number. A last argument of 1 to SectorBytes or SectorsBytes makes the changed contents that the
// tests write, so comparing the image file afterwards tells which sectors were reached.
class NbdDiskTest : public DiskTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so no test has to ask for nbdkit again.
    if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
    image = dir.File("disk.img");
    WriteFile(image, SectorsBytes(0, 64));
  }
  // The disk of the server, attached as drive 80h.
  storage::NbdDisk& AttachServed(NbdkitServer& server,
                                 std::chrono::milliseconds timeout = storage::kNbdTimeout) {
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false, timeout);
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(opened.disk) << opened.reason;
    notices = opened.notices;
    // Ownership moves from the general disk pointer to one of the exact type, so that Attach can
    // hand back an NbdDisk and the test can ask for Lost or ReadOnly.
    return Attach(
        std::unique_ptr<storage::NbdDisk>(static_cast<storage::NbdDisk*>(opened.disk.release())));
  }
  uint8_t Read(double lba, int16_t count, hddll::SectorBuffer& b) {
    return DiskRequest(kReadSectors, lba, count, b);
  }
  // The sector count comes from the length, so bytes must hold whole sectors of 512.
  uint8_t Write(double lba, const std::string& bytes) {
    hddll::SectorBuffer b = bytes;
    return DiskRequest(kWriteSectors, lba, static_cast<int16_t>(bytes.size() / 512), b);
  }

  ScratchDir dir;
  std::string image;
  std::vector<std::string> notices;
};

TEST_F(NbdDiskTest, SizeAndWritesReachTheServedFile) {
  // The 100 bytes at the end fill no sector: the disk keeps 64 sectors, a notice tells of the
  // rest, and the writes must leave them as they are.
  WriteFile(image, SectorsBytes(0, 64) + std::string(100, 'T'));
  NbdkitServer server({"file", image});
  storage::NbdDisk& disk = AttachServed(server);
  EXPECT_EQ(disk.SectorCount(), 64u);
  EXPECT_FALSE(disk.ReadOnly());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Contains(notices[0], "100 bytes")) << notices[0];

  hddll::SectorBuffer b;
  EXPECT_EQ(Read(0, 16, b), status::kOk);
  EXPECT_EQ(b, SectorsBytes(0, 16));
  // Sector 63 exists but 64 does not, and a request that runs past the end is refused as a whole.
  EXPECT_EQ(Read(63, 2, b), status::kSectorNotFound);
  EXPECT_EQ(Write(62, SectorsBytes(62, 2, 1)), status::kOk);
  EXPECT_EQ(Write(63, SectorsBytes(63, 2, 1)), status::kSectorNotFound);
  // The read-ahead window that the first read filled follows the write.
  EXPECT_EQ(Read(61, 3, b), status::kOk);
  EXPECT_TRUE(b == SectorBytes(61) + SectorsBytes(62, 2, 1));
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 62) + SectorsBytes(62, 2, 1) + std::string(100, 'T'));
}

TEST_F(NbdDiskTest, ReadOnlyServerGivesAReadOnlyDisk) {
  NbdkitServer server({"file", image}, /*readOnly=*/true);
  storage::NbdDisk& disk = AttachServed(server);
  EXPECT_TRUE(disk.ReadOnly());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Contains(notices[0], "read-only")) << notices[0];
  hddll::SectorBuffer b;
  EXPECT_EQ(Read(5, 1, b), status::kOk);
  EXPECT_EQ(Write(5, SectorBytes(5, 1)), status::kWriteProtected);
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 64));
}

TEST_F(NbdDiskTest, AServerThatTakesNoFlushIsNamed) {
  // A server of shell snippets that can read and write the image but has no flush.
  NbdkitServer server(
      {"eval", "get_size=echo 32768",
       "pread=dd if='" + image + "' skip=$4 count=$3 iflag=skip_bytes,count_bytes status=none",
       "pwrite=dd of='" + image + "' seek=$4 conv=notrunc oflag=seek_bytes status=none"});
  AttachServed(server);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Contains(notices[0], "the NBD server takes no flush")) << notices[0];
  EXPECT_EQ(Write(3, SectorBytes(3, 1)), status::kOk);
  // Without a flush to send, a sync still has to succeed, or each save to such a server would end
  // in an error.
  EXPECT_EQ(hddll::DiskSync(), status::kOk);
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 3) + SectorBytes(3, 1) + SectorsBytes(4, 60));
}

TEST_F(NbdDiskTest, ServerErrorsBecomeStatusesAndChangeNothingElse) {
  // The error filter fails reads only while this file exists, so the test can turn the fault on
  // and off with the server running.
  const std::string trigger = dir.File("fail-now");
  WriteFile(dir.File("disk.map"), testing_support::RescueMap(64, {5}));
  // Sector 5 covers the bytes 5 * 512 = A00h up to BFFh, the range given to the protect filter;
  // the rescue map marks the same sector as bad.
  const struct {
    const char* what;
    std::vector<std::string> args;
    double lba;
    bool write;
    uint8_t expected;
  } cases[] = {
      {"reads fail once the trigger file exists",
       {"--filter=error", "file", image, "error-pread-rate=100%", "error-pread-file=" + trigger},
       3,
       false,
       status::kUncorrectable},
      {"every write fails: disk full",
       {"--filter=error", "file", image, "error=ENOSPC", "error-pwrite-rate=100%"},
       3,
       true,
       status::kWriteFault},
      {"a protected sector refuses a change",
       {"--filter=protect", "file", image, "protect=0xA00-0xBFF"},
       5,
       true,
       status::kWriteProtected},
      {"an unreadable sector of a rescue map",
       {"--filter=ddrescue", "file", image, "ddrescue-mapfile=" + dir.File("disk.map")},
       5,
       false,
       status::kUncorrectable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(trigger);
    NbdkitServer server(c.args);
    // Opened without attaching it to the machine, so the statuses checked are those of the disk
    // itself and not of DiskRequest.
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason << server.Log();
    storage::NbdDisk& disk = static_cast<storage::NbdDisk&>(*opened.disk);
    std::vector<uint8_t> bytes(1024);
    // The neighbouring sectors work, before and after the failure.
    EXPECT_EQ(disk.Read(c.lba - 1, 1, bytes), status::kOk);
    WriteFile(trigger, "");
    // Contents unlike those of the target sector, since the protected range refuses a change.
    const std::string data = SectorBytes(0, 9);
    const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(data.data()), 512);
    const uint8_t got = c.write ? disk.Write(static_cast<uint64_t>(c.lba), 1, in)
                                : disk.Read(static_cast<uint64_t>(c.lba), 1, bytes);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(disk.Lost(), "");  // the connection is still good
    std::filesystem::remove(trigger);
    EXPECT_EQ(disk.Read(c.lba + 1, 1, bytes), status::kOk);
    // Neither the failed writes nor the reads around them may have altered the image.
    EXPECT_EQ(ReadFile(image), SectorsBytes(0, 64));
  }
}

TEST_F(NbdDiskTest, ServerThatGoesAwayOrStopsAnsweringGivesAStatusNotAHang) {
  {
    NbdkitServer server({"file", image});
    storage::NbdDisk& disk = AttachServed(server);
    hddll::SectorBuffer b;
    ASSERT_EQ(Read(0, 16, b), status::kOk);
    // Killed outright, so the client gets no orderly end of the connection and finds the loss at
    // its next request.
    server.Stop(SIGKILL);
    EXPECT_EQ(Write(0, SectorBytes(0, 1)), status::kNotReady);
    EXPECT_TRUE(Contains(disk.Lost(), "connection to the NBD server was lost")) << disk.Lost();
    // From then on nothing is served, not even what the read-ahead window holds.
    EXPECT_EQ(Read(16, 16, b), status::kNotReady);
    // The failed request leaves a buffer of the full length asked for, filled with zeros and not
    // with the sectors read earlier.
    EXPECT_TRUE(b == std::string(16 * 512, '\0'));
  }
  // Reads take 30 seconds against a limit of 300 ms. Only reads are delayed, so opening the disk
  // still succeeds within the limit.
  NbdkitServer slow({"--filter=delay", "file", image, "delay-read=30"});
  storage::DiskOpenResult opened =
      storage::OpenNbdDisk(slow.Uri(), false, std::chrono::milliseconds(300));
  ASSERT_TRUE(opened.disk) << opened.reason;
  auto& disk = static_cast<storage::NbdDisk&>(*opened.disk);
  // A filler that shows whether a read that timed out touched the caller's buffer.
  std::vector<uint8_t> bytes(512, 0xEE);
  EXPECT_EQ(disk.Read(0, 1, bytes), status::kTimeout);
  EXPECT_EQ(bytes, std::vector<uint8_t>(512, 0xEE));
  EXPECT_EQ(disk.Lost(), "the NBD server did not answer within 300 ms");
  EXPECT_EQ(disk.Read(1, 1, bytes), status::kNotReady);  // at once, not after another wait
}

TEST_F(NbdDiskTest, OpeningNamesTheUriAndTheReason) {
  pc::Machine m;
  cli::Options options;
  options.disks = {"nbd+unix:///?socket=" + dir.File("nobody.sock")};
  const cli::DiskOpening opened = cli::OpenDisks(options, m);
  EXPECT_FALSE(opened.ok());
  EXPECT_TRUE(
      Contains(opened.error, "hdsector: nbd+unix:///?socket=" + dir.File("nobody.sock") + ": "))
      << opened.error;
  // The program's name with its colon and blank takes 10 characters and the separator after the
  // URI 2, so a longer message means that a reason follows.
  EXPECT_GT(opened.error.size(), options.disks[0].size() + 12) << opened.error;
  // A failed opening must leave the machine without a disk.
  EXPECT_EQ(m.DiskCount(), 0u);
}

TEST_F(NbdDiskTest, WritesThroughTheServerAreJournaledAndUndoneOnTheImage) {
  NbdkitServer server({"file", image});
  cli::Options options;
  // Opened as the command line does it, because that is where the journal directory takes effect.
  options.disks = {server.Uri()};
  options.journalDir = dir.File("journals");
  ASSERT_TRUE(cli::OpenDisks(options, machine).ok());
  ASSERT_EQ(Write(0, SectorBytes(0, 1)), status::kOk);
  ASSERT_EQ(Write(40, SectorsBytes(40, 3, 1)), status::kOk);
  // Makes sure the writes reached the image; otherwise the comparison at the end would hold
  // without any undo.
  EXPECT_NE(ReadFile(image), SectorsBytes(0, 64));
  auto* journal = machine.Disk(0)->Journal();
  ASSERT_NE(journal, nullptr);
  // A search from the back limited to position 0 finds the text only at the start, so this asks
  // whether the file name begins with nbd-.
  EXPECT_EQ(std::filesystem::path(journal->JournalPath()).filename().string().rfind("nbd-", 0), 0u);

  // Undone on the image itself, as a person would once the server is gone and the run ended.
  server.Stop(SIGKILL);
  // Closed before the undo opens the same file by its path. The machine's disk still exists, so
  // the journal object can be asked for that path afterwards.
  journal->CloseJournal();
  cli::Options undo;
  undo.undoJournal = journal->JournalPath();
  undo.disks = {image};
  undo.yes = true;
  // The journal names the server's URI; that the image is the disk it served, the person
  // vouches for.
  undo.force = true;
  // Opened for reading and writing because the one stream stands in for all three that RunUndo
  // takes.
  std::FILE* null = std::fopen("/dev/null", "r+");
  EXPECT_EQ(cli::RunUndo(undo, null, null, null), 0);
  std::fclose(null);
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 64));
}

}  // namespace
