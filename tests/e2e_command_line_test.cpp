// The program's command line and its refusal to run without a terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "child_process.h"
#include "disk_fixture.h"
#include "pty_harness.h"

namespace {

using testing_support::PtyHarness;

struct Outcome : child_process::Ended {
  bool leftFiles = false;  // the run left something in its directory (the demo disk)
};

// Runs the program with standard output and error on pipes; standard input is /dev/null
// or, with ttyInput, a terminal.
Outcome RunProgram(std::vector<std::string> args, bool ttyInput) {
  // A directory of its own, so a demo disk made without a DISK argument lands there.
  std::string dir = (std::filesystem::temp_directory_path() / "hdsector-cli-XXXXXX").string();
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  child_process::Launch launch;
  launch.argv = {HDSECTOR_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.directory = dir;
  launch.in = ttyInput ? child_process::Launch::In::Terminal : child_process::Launch::In::Null;
  Outcome r;
  static_cast<child_process::Ended&>(r) = child_process::Run(launch);
  r.leftFiles = !std::filesystem::is_empty(dir);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

TEST(CommandLine, NotATerminalIsOneLineOnStandardErrorAndStatusTwo) {
  for (bool ttyInput : {false, true}) {
    const Outcome r = RunProgram({}, ttyInput);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // nothing drawn, not even the set-up
    EXPECT_EQ(r.err, "hdsector: standard input and output must be a terminal\n");
    EXPECT_FALSE(r.leftFiles);  // no demo disk for a run that cannot be shown
  }
}

// A terminal that cannot show the screen is refused before anything is drawn or made.
TEST(CommandLine, DumbOrUnnamedTerminalIsRefused) {
  for (const char* term : std::initializer_list<const char*>{"dumb", "", nullptr}) {
    PtyHarness::Options o;
    o.env = {{"TERM", term}};
    PtyHarness t(o);
    ASSERT_TRUE(t.WaitForExit());
    ASSERT_TRUE(WIFEXITED(t.Status()));
    EXPECT_EQ(WEXITSTATUS(t.Status()), 2);
    EXPECT_EQ(t.Output(), std::string("hdsector: this terminal (TERM=") + (term ? term : "") +
                              ") cannot show the screen: run it in an xterm-compatible "
                              "terminal\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(t.directory()));
  }
}

// The input check reads no disk, so it makes none.
TEST(CommandLine, InputCheckMakesNoDemoDisk) {
  PtyHarness::Options o;
  o.args = {"--input-check"};
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h"));
  t.Send("\x1b");
  ASSERT_TRUE(t.WaitForExit());
  EXPECT_TRUE(WIFEXITED(t.Status()));
  EXPECT_TRUE(std::filesystem::is_empty(t.directory()));
}

TEST(CommandLine, HelpAndVersionNeedNoTerminal) {
  const Outcome version = RunProgram({"--version"}, false);
  EXPECT_TRUE(version.exited);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "hdsector " HDSECTOR_VERSION "\n");
  const Outcome help = RunProgram({"--help"}, false);
  EXPECT_TRUE(help.exited);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: hdsector", 0), 0u);
  EXPECT_EQ(help.err, "");
  const Outcome wrong = RunProgram({"--frobnicate"}, false);
  EXPECT_TRUE(wrong.exited);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err.rfind("hdsector: unknown option '--frobnicate'\n", 0), 0u);
}

// An image the user may read but not write (mode 644, another user's) is shown read-only:
// marked in the title row while the program runs, named once the terminal is back.
TEST(CommandLine, ImageThisUserMayNotWriteRunsReadOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const std::string reachable = child_process::InChild([] {
    return std::string(setuid(65534) == 0 && access(HDSECTOR_BINARY, X_OK) == 0 ? "" : "no");
  });
  if (!reachable.empty()) GTEST_SKIP() << "the program is out of reach of another user";
  disk_testing::ScratchDir dir;
  const std::string image = dir.File("shared.img");
  disk_testing::WriteFile(image, disk_testing::SectorsBytes(0, 16065));
  chmod(image.c_str(), 0644);
  chmod(dir.path().c_str(), 0755);
  PtyHarness::Options o;
  o.directory = dir.path().string();
  o.args = {"shared.img"};
  o.user = 65534;  // nobody
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitForText(1, 66, "read-only")) << t.Row(1);
  EXPECT_EQ(t.Text(1, 64, 17), "  read-only      ");  // in the blanks right of the credit
  t.Send("\r\x1b[A\r");
  ASSERT_TRUE(t.WaitForExit());
  ASSERT_TRUE(WIFEXITED(t.Status()));
  EXPECT_EQ(WEXITSTATUS(t.Status()), 0);
  const std::string notice = "hdsector: shared.img is read-only: opened read-only\r\n";
  ASSERT_GE(t.Output().size(), notice.size());
  EXPECT_EQ(t.Output().substr(t.Output().size() - notice.size()), notice);
}

}  // namespace
