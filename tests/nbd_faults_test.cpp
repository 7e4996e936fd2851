// Faults served by a real nbdkit, seen through the screens: the viewer's notices, the
// transfers that stop at the failing chunk, the search that counts unreadable chunks,
// and a server that goes away in the middle of a copy, each with the served image
// checked whole afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/search/search.h"
#include "app/transfers/transfers.h"
#include "app/viewer/viewer.h"
#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "nbdkit_server.h"
#include "storage/disk_nbd.h"
#include "transfer_fixture.h"
#include "txtmode/screen.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using testing_support::NbdkitServer;
using testing_support::ReadsCovering;
using testing_support::RescueMap;
using transfer_testing::Request;
using transfer_testing::SpyDisk;

constexpr uint64_t kSectors = 200;

class NbdFaultsTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
    WriteFile(image, SectorsBytes(0, kSectors));
    // Sector 20 unreadable (the filter serves the disk read-only).
    WriteFile(dir.File("disk.map"), RescueMap(kSectors, {20}));
  }
  // The served disk behind a spy, as drive 80h.
  SpyDisk& AttachServed(NbdkitServer& server) {
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    EXPECT_TRUE(opened.disk) << opened.reason << server.Log();
    nbd = static_cast<storage::NbdDisk*>(opened.disk.get());
    auto spy = std::make_unique<SpyDisk>(std::move(opened.disk));
    SpyDisk& s = *spy;
    machine.AttachDisk(std::move(spy));
    txtmode::ToolkitInit();
    return s;
  }
  // The image with the target run holding its first `copied` source sectors.
  std::string Copied(uint64_t source, uint64_t target, uint64_t copied) const {
    std::string bytes = SectorsBytes(0, kSectors);
    bytes.replace(target * 512, copied * 512, SectorsBytes(source, static_cast<uint32_t>(copied)));
    return bytes;
  }

  ScratchDir dir;
  std::string image = dir.File("disk.img");
  std::string trigger = dir.File("fail-now");
  storage::NbdDisk* nbd = nullptr;
};

TEST_F(NbdFaultsTest, ViewerNamesTheSectorOfAServedReadOrWriteError) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool save;
    const char* notice;
  } cases[] = {
      {"unreadable in the rescue map",
       {"--filter=ddrescue", "file", image, "ddrescue-mapfile=" + dir.File("disk.map")},
       false,
       "Read error: sector 20 (status 10h)"},
      {"every write fails",
       {"--filter=error", "file", image, "error=EIO", "error-pwrite-rate=100%"},
       true,
       "Write error: sector 20 (status CCh)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BoundMachine m;
    host::headless::HeadlessHost& h = m.host;
    NbdkitServer server(c.args);
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason;
    m.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    std::string notice;
    if (c.save) h.Type("FF").Click(22, 74).Click(11, 35);
    h.Check([&](pc::Machine&) { notice = m.Text(9, 1, 80); }).Click(11, 38);
    double sector = 20;
    m.Run([&] { app::SectorViewer(sector); });
    EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
    EXPECT_TRUE(ReadFile(image) == SectorsBytes(0, kSectors));
  }
}

TEST_F(NbdFaultsTest, CopyStopsAtTheFailingChunk) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    Request failFrom;
    const char* message;
    uint64_t copied;
  } cases[] = {
      // The error filter fails every read, or every write, from the moment the trigger
      // file exists: made when the request at the chosen sector arrives. The first read
      // is not sequential and goes alone; the second fills the read-ahead window.
      {"reads that fail from the second chunk on",
       {"--filter=error", "file", image, "error=EIO", "error-pread-rate=100%",
        "error-pread-file=" + trigger},
       {false, 66, 16},
       "Read error at sector 66: 16 of 40 done",
       16},
      {"writes that fail from the second chunk on",
       {"--filter=error", "file", image, "error=EIO", "error-pwrite-rate=100%",
        "error-pwrite-file=" + trigger},
       {true, 116, 16},
       "Write error at sector 116: 16 of 40 done",
       16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BoundMachine m;
    std::filesystem::remove(trigger);
    WriteFile(image, SectorsBytes(0, kSectors));
    NbdkitServer server(c.args);
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason;
    auto spy = std::make_unique<SpyDisk>(std::move(opened.disk));
    spy->onRequest = [&](const Request& r) {
      if (r == c.failFrom) WriteFile(trigger, "");
    };
    m.AttachDisk(std::move(spy));
    txtmode::ToolkitInit();
    const app::TransferOutcome out = app::CopySectors(50, 40, 89, 100);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, c.message);
    m.SyncDisks();
    EXPECT_TRUE(ReadFile(image) == Copied(50, 100, c.copied));
  }
}

TEST_F(NbdFaultsTest, SaveAndRestoreStopAtTheFirstFailingSector) {
  const std::filesystem::path driveC = dir.path() / "c";
  std::filesystem::create_directory(driveC);
  const std::string file = (driveC / "Hdboot.dat").string();
  WriteFile(dir.File("bad37.map"), RescueMap(kSectors, {37}));
  std::string restored = SectorsBytes(0, kSectors);
  restored.replace(50 * 512, 35 * 512, SectorsBytes(0, 35, 1));
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool restore;           // of the 40 sectors of the file at sector 50, else a save of 0..99
    uint64_t failingWrite;  // the sector whose writes fail; 0: none
    const char* message;
    std::string served;  // the image afterwards
  } cases[] = {
      // The chunk of 32..47 fails; its sectors read one by one name the first bad one.
      {"a save over a sector the rescue map marks unreadable",
       {"--filter=ddrescue", "file", image, "ddrescue-mapfile=" + dir.File("bad37.map")},
       false,
       0,
       "Read error at sector 37: nothing saved, file left as it was",
       SectorsBytes(0, kSectors)},
      // The error filter fails a write while the trigger file exists: made for each
      // request that covers sector 85, removed for every other one.
      {"a restore over a sector whose writes fail",
       {"--filter=error", "file", image, "error=EIO", "error-pwrite-rate=100%",
        "error-pwrite-file=" + trigger},
       true,
       85,
       "Write error at sector 85: 35 of 40 done",
       restored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BoundMachine m;
    m.dosDrives().driveC = driveC.string();
    std::filesystem::remove(trigger);
    WriteFile(image, SectorsBytes(0, kSectors));
    const std::string old = c.restore ? SectorsBytes(0, 40, 1) : std::string("old image");
    WriteFile(file, old);
    NbdkitServer server(c.args);
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason << server.Log();
    auto spy = std::make_unique<SpyDisk>(std::move(opened.disk));
    spy->onRequest = [&](const Request& r) {
      if (c.failingWrite == 0) return;
      if (r.write && r.lba <= c.failingWrite && c.failingWrite < r.lba + r.count) {
        WriteFile(trigger, "");
      } else {
        std::filesystem::remove(trigger);
      }
    };
    m.AttachDisk(std::move(spy));
    txtmode::ToolkitInit();
    const app::TransferOutcome out = c.restore
                                         ? app::RestoreSectorsFromFile("C:\\Hdboot.dat", 50)
                                         : app::SaveSectorsToFile(0, 100, 99, "C:\\Hdboot.dat");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, c.message);
    m.SyncDisks();
    EXPECT_TRUE(ReadFile(image) == c.served);
    // The file is left whole, and no temporary file beside it.
    EXPECT_TRUE(ReadFile(file) == old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(driveC), {}), 1);
  }
}

// The partition search of the demo disk through the server finds every boot sector; a
// chunk holding a sector that the rescue map marks unreadable is counted, named and
// skipped, and that sector is asked of the server no more than twice.
TEST_F(NbdFaultsTest, SearchFindsTheBootSectorsAndCountsUnreadableChunks) {
  const std::string demo = dir.File(cli::kDemoDiskName);
  ASSERT_EQ(cli::CreateDemoDisk(demo), "");
  const std::vector<uint64_t> bad{70, 150001};
  WriteFile(dir.File("demo.map"), RescueMap(cli::kDemoDiskSectors, bad));
  const std::string log = dir.File("requests.log");
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool readOnly;
    std::vector<uint64_t> unreadableAt;
  } cases[] = {
      {"served read-write", {"file", demo}, false, {}},
      {"served read-only", {"file", demo}, true, {}},
      {"two sectors unreadable",
       {"--filter=log", "--filter=ddrescue", "file", demo,
        "ddrescue-mapfile=" + dir.File("demo.map"), "logfile=" + log},
       false,
       {64, 150000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BoundMachine m;
    NbdkitServer server(c.args, c.readOnly);
    storage::DiskOpenResult opened = storage::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason << server.Log();
    m.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    const uint64_t total = cli::kDemoDiskSectors;
    const app::SearchResult r =
        app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(total - 16), total);
    std::vector<uint64_t> found;
    for (const app::Volume& v : r.findings.volumes) found.push_back(v.what.first);
    EXPECT_EQ(found, (std::vector<uint64_t>{0, cli::kDemoFatStart, cli::kDemoLinuxStart,
                                            cli::kDemoLostStart}));
    EXPECT_EQ(r.sectorsSearched, total);
    EXPECT_EQ(r.unreadableChunks, c.unreadableAt.size());
    EXPECT_EQ(r.unreadableAt, c.unreadableAt);
    if (!c.unreadableAt.empty()) {
      for (const uint64_t lba : bad) {
        const int asked = ReadsCovering(log, lba);
        EXPECT_TRUE(asked == 1 || asked == 2) << lba << ": " << asked;
      }
    }
  }
}

TEST_F(NbdFaultsTest, ServerThatGoesAwayMidCopyStopsIt) {
  NbdkitServer server({"file", image});
  SpyDisk& spy = AttachServed(server);
  spy.onRequest = [&](const Request& r) {
    if (r.write && r.lba == 132) server.Stop(SIGKILL);
  };
  const app::TransferOutcome out = app::CopySectors(0, 64, 63, 100);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "Write error at sector 132: 32 of 64 done");
  EXPECT_TRUE(nbd->Lost().find("lost") != std::string::npos) << nbd->Lost();
  // What was written before the server went away is on the image; nothing after it.
  EXPECT_TRUE(ReadFile(image) == Copied(0, 100, 32));
}

}  // namespace
