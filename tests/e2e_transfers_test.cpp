// Saving sectors of a real image through the save dialog, as a person does it in a
// terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "e2e_steps.h"
#include "nbdkit_server.h"
#include "pty_harness.h"
#include "shared_dir.h"

namespace {

using testing_support::PtyHarness;

constexpr uint32_t kImageSectors = 65536;  // 32 MiB

std::string MakeImage(const std::string& directory) {
  const std::string path = directory + "/disk.img";
  disk_testing::WriteFile(path, disk_testing::SectorsBytes(0, kImageSectors));
  return path;
}

// A press and release of the left button on a cell, as SGR mouse reports.
std::string Click(int row, int column) {
  const std::string at = std::to_string(column) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

// big.img of 8388608 sectors (4 GiB, sparse): long enough to be stopped on the way.
std::string LongImage(const disk_testing::ScratchDir& dir) {
  const std::string path = dir.File("big.img");
  std::ofstream out(path, std::ios::binary);
  out.seekp((std::streamoff{4} << 30) - 1);
  out.put('\0');
  return path;
}

// From the main screen of a disk of that many sectors: menu item 3.
void OpenSaveDialog(PtyHarness& p, const std::string& sectors) {
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:" + sectors)) << p.Row(25);
  p.Send("\r\x1b[B\x1b[B\r");
  ASSERT_TRUE(p.WaitForRowContaining(4, "扇区保存")) << p.Row(4);
}

TEST(TransfersEndToEnd, SavesSectorsThroughTheDialog) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o;
  o.directory = dir.path().string();
  o.args = {MakeImage(o.directory)};
  PtyHarness p(o);
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p, "65536"));
  EXPECT_NE(p.Row(13).find("C:\\Hdboot.dat"), std::string::npos) << p.Row(13);

  // 300 sectors from sector 1000.
  p.Send(Click(9, 39));
  p.Send("300\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Text(9, 38, 4) == " 300"; })) << p.Row(9);
  p.Send(Click(10, 31));
  p.Send("1000\r");
  ASSERT_TRUE(p.WaitForRowContaining(11, " 1299")) << p.Row(11);
  p.Send(Click(16, 30));
  ASSERT_TRUE(p.WaitForRowContaining(14, "扇区保存Ok!!是否要离开? 300 sectors")) << p.Row(14);
  EXPECT_EQ(disk_testing::ReadFile(dir.File("Hdboot.dat")), disk_testing::SectorsBytes(1000, 300));

  // Esc closes the dialog; the menu's last item ends the program.
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("扇区保存") == std::string::npos; }));
  ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));
  EXPECT_FALSE(p.AltScreen());
}

// Started in a directory every user may write, as /tmp: the demo disk is made there, and a
// link another user planted at the save's temporary name takes no sector.
TEST(TransfersEndToEnd, ASaveInASharedDirectoryPassesOverAPlantedLink) {
  SKIP_UNLESS_ROOT();
  disk_testing::ScratchDir mine;
  const shared_dir::SharedDir shared(01777);
  shared_dir::MakeSecret(mine.File("secret"), "root's own bytes");
  ASSERT_EQ(shared_dir::PlantLink(mine.File("secret"), shared.File("X.DAT.$$$")), "");
  PtyHarness::Options o;
  o.directory = shared.path();
  o.env = {{"HOME", mine.path().c_str()}, {"XDG_STATE_HOME", nullptr}};
  PtyHarness p(o);
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p, "262144"));
  p.Send(Click(13, 27));
  p.Send("C:\\X.DAT\r");
  ASSERT_TRUE(p.WaitForRowContaining(13, "C:\\X.DAT ")) << p.Row(13);
  p.Send(Click(16, 30));
  ASSERT_TRUE(p.WaitForRowContaining(14, "扇区保存Ok!!是否要离开? 1 sector")) << p.Row(14);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("扇区保存") == std::string::npos; }));
  ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));
  EXPECT_EQ(disk_testing::ReadFile(mine.File("secret")), "root's own bytes");
  std::string sector0(512, '\0');
  std::ifstream(shared.File("hdsector-demo.img"), std::ios::binary).read(sector0.data(), 512);
  EXPECT_EQ(disk_testing::ReadFile(shared.File("X.DAT")), sector0);
  EXPECT_TRUE(shared_dir::OursToChange(shared.File("X.DAT")));
  EXPECT_EQ(shared_dir::Lstat(shared.File("X.DAT.$$$")).st_uid, shared_dir::kAttacker);
}

// Ctrl+C, SIGTERM or SIGHUP during a save: the old file whole, no temporary file, the
// terminal restored, and stderr saying how far the save got. The disk holds data all over
// (nbdkit's pattern): a sparse image's holes would be passed over in no time.
TEST(TransfersEndToEnd, EndingDuringALongSaveKeepsTheOldFile) {
  if (!testing_support::NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  struct Ending {
    const char* keys;
    int signal;  // sent instead of keys
    int endsBy;
  } endings[] = {{"\x03", 0, SIGINT}, {nullptr, SIGTERM, SIGTERM}, {nullptr, SIGHUP, SIGHUP}};
  for (const Ending& e : endings) {
    disk_testing::ScratchDir dir;
    testing_support::NbdkitServer server({"pattern", "4G"}, true);
    disk_testing::WriteFile(dir.File("Hdboot.dat"), "old image");
    PtyHarness::Options o;
    o.directory = dir.path().string();
    o.args = {server.Uri()};
    PtyHarness p(o);
    ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p, "8388608"));
    p.Send(Click(9, 39));
    p.Send("8388608\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Text(9, 38, 8) == " 8388608"; })) << p.Row(9);
    p.Send(Click(16, 30));
    // The progress line grows while the save runs.
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(14).find("保存: ") != std::string::npos; }))
        << p.Row(14);
    if (e.keys != nullptr) {
      p.Send(e.keys);
    } else {
      p.Signal(e.signal);
    }
    ASSERT_TRUE(p.WaitForExit());
    if (WIFSIGNALED(p.Status())) {
      EXPECT_EQ(WTERMSIG(p.Status()), e.endsBy);
    } else {
      EXPECT_EQ(WEXITSTATUS(p.Status()), 128 + e.endsBy);
    }
    EXPECT_FALSE(p.AltScreen()) << e.endsBy;
    EXPECT_TRUE(p.CursorVisible()) << e.endsBy;
    EXPECT_NE(p.Output().find("save stopped: sectors 0.."), std::string::npos) << e.endsBy;
    EXPECT_NE(p.Output().find(" of 0..8388607 read; C:\\Hdboot.dat left as it was"),
              std::string::npos)
        << e.endsBy;
    EXPECT_EQ(disk_testing::ReadFile(dir.File("Hdboot.dat")), "old image") << e.endsBy;
    EXPECT_FALSE(std::filesystem::exists(dir.File("Hdboot.dat.$$$"))) << e.endsBy;
  }
}

// The terminal closed under a long copy (its window killed), while it copies or while the
// undo journal takes the old sectors: the program ends by the hangup, not by an abort, and
// its standard error, a file, says how far the copy got.
TEST(TransfersEndToEnd, ClosingTheTerminalDuringACopySaysHowFarItGot) {
  struct Case {
    bool journal;
    const char* count;
    const char* phase;  // on row 14 when the terminal is closed
    std::vector<std::string> said;
  } cases[] = {
      // Onto the second half of the disk, from the bottom up.
      {false,
       "4194304",
       "保存: ",
       {"copy stopped: sectors 0..", " of 0..4194303 written to 4194304.."}},
      // 1 GB of old sectors to journal: it is still at it when the terminal goes.
      {true, "2000000", "undo journal", {"copy stopped: no sectors of 0..1999999 written\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal ? "journal" : "no journal");
    disk_testing::ScratchDir dir;
    const std::string image = LongImage(dir);
    PtyHarness::Options o;
    o.directory = dir.path().string();
    o.args = c.journal ? std::vector<std::string>{"--journal", dir.File("journal"), image}
                       : std::vector<std::string>{"--no-journal", image};
    o.stderrFile = dir.File("stderr.txt");
    PtyHarness p(o);
    ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p, "8388608"));
    p.Send(Click(6, 20));  // sectors to sectors
    ASSERT_TRUE(p.WaitFor([&] { return p.Char(6, 20) == U'\u2022'; })) << p.Row(6);
    p.Send(Click(9, 39));
    p.Send(std::string(c.count) + "\r");
    ASSERT_TRUE(p.WaitFor([&] {
      return p.Row(9).find(std::string(" ") + c.count) != std::string::npos;
    })) << p.Row(9);
    p.Send(Click(13, 31));
    p.Send("4194304\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(13).find(":4194304") != std::string::npos; }))
        << p.Row(13);
    p.Send(Click(16, 30));
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(14).find(c.phase) != std::string::npos; }))
        << p.Row(14);
    p.CloseTerminal();
    ASSERT_TRUE(p.WaitForExit());
    ASSERT_TRUE(WIFSIGNALED(p.Status()) || WIFEXITED(p.Status()));
    if (WIFSIGNALED(p.Status())) {
      EXPECT_EQ(WTERMSIG(p.Status()), SIGHUP);
    }
    const std::string err = disk_testing::ReadFile(dir.File("stderr.txt"));
    EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    for (const std::string& part : c.said) EXPECT_NE(err.find(part), std::string::npos) << err;
  }
}

}  // namespace
