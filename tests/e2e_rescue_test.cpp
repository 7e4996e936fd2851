// hdsector --rescue on a terminal: the rescue screen's figures and bar while a slow nbdkit
// serves the failing disk, a stop by " 结束 " and by Ctrl+C that leave a map which resumes,
// and the end summary.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "disk_fixture.h"
#include "nbdkit_server.h"
#include "pty_harness.h"
#include "rescue_fixture.h"

namespace {

using disk_testing::ReadFile;
using testing_support::NbdkitServer;
using testing_support::PtyHarness;
using namespace rescue_testing;

// A press and release of the left button on a cell, as SGR mouse reports.
std::string Click(int row, int column) {
  const std::string at = std::to_string(column) + ";" + std::to_string(row);
  return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}

constexpr int kBarRow = 13, kBarColumn = 4, kBarWidth = 72, kBarRows = 6;
constexpr int kButtonRow = 21, kButtonColumn = 38;

class RescueScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
    disk_testing::WriteFile(dir.File("source.img"), disk_testing::SectorsBytes(0, kSectors));
    disk_testing::WriteFile(dir.File("failing.map"), FailingMap());
    server = std::make_unique<NbdkitServer>(
        std::vector<std::string>{"--filter=ddrescue", "--filter=delay", "file",
                                 dir.File("source.img"),
                                 "ddrescue-mapfile=" + dir.File("failing.map"), "rdelay=3ms"},
        true);
  }

  PtyHarness::Options Options() const {
    PtyHarness::Options o;
    o.directory = dir.path().string();
    o.args = {"--rescue", server->Uri(), "out.img"};
    o.stderrFile = dir.File("stderr.txt");
    return o;
  }

  // The bar's cells as the characters they show, row after row.
  static std::string Bar(const PtyHarness& p) {
    std::string bar;
    for (int r = 0; r < kBarRows; ++r) bar += p.Text(kBarRow + r, kBarColumn, kBarWidth);
    return bar;
  }

  disk_testing::ScratchDir dir;
  std::unique_ptr<NbdkitServer> server;
};

TEST_F(RescueScreenTest, StopsOnTheButtonAndResumesToTheEnd) {
  {
    PtyHarness p(Options());
    ASSERT_TRUE(p.WaitForRowContaining(8, "Pass:      copying, pass 1")) << p.Row(8);
    // A frame may arrive in pieces: the rows below come with the rest of it.
    EXPECT_TRUE(p.WaitForRowContaining(4, "Disk:  4096 sectors")) << p.Row(4);
    EXPECT_TRUE(p.WaitForRowContaining(19, "+ finished")) << p.Row(19);
    // The bar fills in from the start of the disk while the copying pass goes on.
    ASSERT_TRUE(p.WaitFor([&] {
      const std::string bar = Bar(p);
      return bar.find('+') != std::string::npos && bar.find('?') != std::string::npos;
    })) << Bar(p);
    p.Send(Click(kButtonRow, kButtonColumn));
    ASSERT_TRUE(p.WaitForRowContaining(8, "rescued ")) << p.Row(8);
    EXPECT_TRUE(p.WaitForRowContaining(kButtonRow, "离开")) << p.Row(kButtonRow);
    p.Send("\r");
    ASSERT_TRUE(p.WaitForExit());
    ASSERT_TRUE(WIFEXITED(p.Status()));
    EXPECT_EQ(WEXITSTATUS(p.Status()), 1);
  }
  const std::string stopped = ReadFile(dir.File("out.img.map"));
  EXPECT_NE(MapPhase(stopped), '+') << stopped;
  EXPECT_NE(BlockLines(stopped), BlockLines(FailingMap()));

  PtyHarness p(Options());
  ASSERT_TRUE(p.WaitForRowContaining(10, "map: out.img.map")) << p.Row(10);
  EXPECT_NE(p.Row(9).find("bad: 303 sectors in 4 areas"), std::string::npos) << p.Row(9);
  // Sector 0 and the last sector are bad: the bar's first and last cells say so.
  EXPECT_TRUE(p.WaitFor([&] {
    const std::string bar = Bar(p);
    return bar.front() == '-' && bar.back() == '-' && bar.find_first_of("?*/") == std::string::npos;
  })) << Bar(p);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForExit());
  ASSERT_TRUE(WIFEXITED(p.Status()));
  EXPECT_EQ(WEXITSTATUS(p.Status()), 1);
  const std::string map = ReadFile(dir.File("out.img.map"));
  EXPECT_EQ(MapPhase(map), '+');
  EXPECT_EQ(BlockLines(map), BlockLines(FailingMap()));
}

TEST_F(RescueScreenTest, EscStopsAsTheButtonDoes) {
  PtyHarness p(Options());
  ASSERT_TRUE(p.WaitFor([&] { return Bar(p).find('+') != std::string::npos; })) << Bar(p);
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitFor([&] {
    for (int r = 8; r <= 12; ++r) {
      if (p.Row(r).find("stopped: run it again to resume") != std::string::npos) return true;
    }
    return false;
  })) << p.Row(11);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForExit());
  EXPECT_EQ(WEXITSTATUS(p.Status()), 1);
  EXPECT_NE(MapPhase(ReadFile(dir.File("out.img.map"))), '+');
}

TEST_F(RescueScreenTest, CtrlCStopsAfterTheReadAndLeavesAMapThatResumes) {
  PtyHarness p(Options());
  ASSERT_TRUE(p.WaitFor([&] { return Bar(p).find('+') != std::string::npos; })) << Bar(p);
  p.Send("\x03");
  ASSERT_TRUE(p.WaitForExit());
  ASSERT_TRUE(WIFSIGNALED(p.Status()));
  EXPECT_EQ(WTERMSIG(p.Status()), SIGINT);
  EXPECT_NE(ReadFile(dir.File("stderr.txt")).find("the map out.img.map resumes it"),
            std::string::npos)
      << ReadFile(dir.File("stderr.txt"));
  const std::string map = ReadFile(dir.File("out.img.map"));
  EXPECT_NE(MapPhase(map), '+');
  EXPECT_FALSE(Finished(map).empty()) << map;
}

}  // namespace
