// Faults served by a real nbdkit, seen through the screens: the viewer's notices, a copy
// that stops at the failing chunk, and a server that goes away in the middle of a copy,
// each with the served image checked whole afterwards.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/transfers.h"
#include "app/viewer.h"
#include "disk_fixture.h"
#include "nbdkit_server.h"
#include "pc/disk_nbd.h"
#include "transfer_fixture.h"
#include "txtmode/screen.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using testing_support::NbdkitServer;
using transfer_testing::Request;
using transfer_testing::SpyDisk;

constexpr uint64_t kSectors = 200;

// A rescue map with sector 20 unreadable (the filter serves it read-only).
constexpr char kMap[] =
    "# Mapfile\n0x00000000  ?  1\n0x00000000  0x00002800  +\n"
    "0x00002800  0x00000200  -\n0x00002A00  0x00016E00  +\n";

class NbdFaultsTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
    WriteFile(image, SectorsBytes(0, kSectors));
    WriteFile(dir.File("disk.map"), kMap);
  }
  // The served disk behind a spy, as drive 80h.
  SpyDisk& AttachServed(NbdkitServer& server) {
    pc::DiskOpenResult opened = pc::OpenNbdDisk(server.Uri(), false);
    EXPECT_TRUE(opened.disk) << opened.reason << server.Log();
    nbd = static_cast<pc::NbdDisk*>(opened.disk.get());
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
  pc::NbdDisk* nbd = nullptr;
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
    pc::DiskOpenResult opened = pc::OpenNbdDisk(server.Uri(), false);
    ASSERT_TRUE(opened.disk) << opened.reason;
    m.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    std::string notice;
    if (c.save) h.Type("FF").Click(22, 74).Click(11, 35);
    h.Check([&](pc::Machine& mm) {
       for (int col = 1; col <= 80; ++col) {
         notice.push_back(static_cast<char>(mm.memory().TextPage()[8 * 160 + (col - 1) * 2]));
       }
     }).Click(11, 38);
    double sector = 20;
    try {
      app::SectorViewer(sector);
    } catch (const pc::ProgramStopped&) {
    }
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
    pc::DiskOpenResult opened = pc::OpenNbdDisk(server.Uri(), false);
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
