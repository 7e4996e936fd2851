// The program on a disk served by a real nbdkit, as a person starts it in a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "e2e_steps.h"
#include "nbdkit_server.h"
#include "pty_harness.h"

namespace {

using testing_support::Contains;
using testing_support::NbdkitServer;
using testing_support::PtyHarness;

TEST(NbdEndToEnd, DemoDiskServedReadWriteAndReadOnly) {
  if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  disk_testing::ScratchDir dir;
  const std::string image = dir.File(cli::kDemoDiskName);
  ASSERT_EQ(cli::CreateDemoDisk(image), "");
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    NbdkitServer server({"file", image}, readOnly);
    PtyHarness::Options o;
    o.args = {"--journal", dir.File("journals"), server.Uri()};
    PtyHarness p(o);
    ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:262144")) << p.Row(25);
    // The disk information screen reads the partition table over the connection.
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(18).find(" 查看参数 ") != std::string::npos; }));
    p.Send("\r");
    ASSERT_TRUE(p.WaitForRowContaining(4, " 硬盘参数 ")) << p.Row(4);
    // The partition's line is drawn last, from the table read through the server.
    ASSERT_TRUE(p.WaitForRowContaining(13, "C: .06GB")) << p.Row(13);
    EXPECT_NE(p.Row(7).find("总扇区数(LBA): 262144"), std::string::npos) << p.Row(7);
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("硬盘参数") == std::string::npos; }));
    p.Send("\r\x1b[A\r");
    ASSERT_TRUE(p.WaitForExit());
    ASSERT_TRUE(WIFEXITED(p.Status()));
    EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
    EXPECT_EQ(p.Output().find("serves it read-only") != std::string::npos, readOnly);
  }
}

// As a person checks it by hand: the demo image served by nbdkit, a byte edited and saved
// through nbd+unix://, the journal in $XDG_STATE_HOME, then --undo on the image itself.
TEST(NbdEndToEnd, EditSaveThroughTheServerThenUndoOnTheImage) {
  if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  disk_testing::ScratchDir dir;
  const std::string image = dir.File(cli::kDemoDiskName);
  ASSERT_EQ(cli::CreateDemoDisk(image), "");
  const std::string before = disk_testing::ReadFile(image);
  const std::string state = dir.File("state");
  std::string journal;
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    NbdkitServer server({"file", image}, readOnly);
    PtyHarness::Options o;
    o.args = {server.Uri()};
    o.env = {{"XDG_STATE_HOME", state.c_str()}};
    PtyHarness p(o);
    ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:262144")) << p.Row(25);
    ASSERT_NO_FATAL_FAILURE(e2e_steps::OpenViewerAtSectorZero(p));
    p.Send("4b");
    ASSERT_TRUE(p.WaitForText(4, 6, "4B")) << p.Row(4);  // the first byte, on the grid
    p.Send("\x1b[<0;74;22M\x1b[<0;74;22m");
    ASSERT_TRUE(p.WaitForRowContaining(9, "是否要保存扇区?")) << p.Row(9);
    p.Send("\x1b[<0;35;11M\x1b[<0;35;11m");
    if (readOnly) {
      ASSERT_TRUE(p.WaitForRowContaining(9, "Read-only disk: sector 0 not written")) << p.Row(9);
      p.Send("\x1b[<0;38;11M\x1b[<0;38;11m");
      ASSERT_TRUE(p.WaitFor([&] { return p.Row(9).find("Read-only") == std::string::npos; }))
          << p.Row(9) << "\n"
          << p.Row(11);
    } else {
      ASSERT_TRUE(p.WaitFor([&] { return disk_testing::ReadFile(image) != before; }));
    }
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(9).find("是否") == std::string::npos; }));
    ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));
    // A read-only disk writes no journal; a written one says where its journal is.
    EXPECT_EQ(std::filesystem::exists(state + "/hdsector"), !readOnly);
    const size_t at = p.Output().find("undo journal ");
    EXPECT_EQ(at != std::string::npos, !readOnly);
    if (!readOnly && at != std::string::npos) {
      journal = p.Output().substr(at + 13);
      journal = journal.substr(0, journal.find(';'));
      // And how to put them back, the URI quoted for the shell.
      EXPECT_TRUE(Contains(
          p.Output(), "to put them back: hdsector --undo " + journal + " '" + server.Uri() + "'"))
          << p.Output();
    }
  }
  EXPECT_EQ(std::filesystem::path(journal).parent_path(), state + "/hdsector");
  PtyHarness::Options o;
  // The image is the disk the server served, which the journal knows by its URI.
  o.args = {"--undo", journal, "--yes", "--force", image};
  PtyHarness undo(o);
  ASSERT_TRUE(undo.WaitForExit());
  ASSERT_TRUE(WIFEXITED(undo.Status())) << undo.Output();
  EXPECT_EQ(WEXITSTATUS(undo.Status()), 0) << undo.Output();
  EXPECT_TRUE(disk_testing::ReadFile(image) == before);
}

}  // namespace
