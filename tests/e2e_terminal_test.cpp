// The real program on a pseudo-terminal, read back through a terminal emulator.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <span>
#include <string>
#include <string_view>

#include "pty_harness.h"
#include "terminal_output.h"

namespace {

using testing_support::kRightHalf;
using testing_support::PtyHarness;

constexpr std::string_view kSetup = "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?u\x1b[c";
// The main menu waits with a text cursor of its own shape on its button, so the
// tear-down puts the terminal's cursor style back too.
constexpr std::string_view kTeardown =
    "\x1b[?2026l\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr std::string_view kKittyTeardown =
    "\x1b[?2026l\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[0 q\x1b[?25h\x1b[?1049l";

// SGR colour numbers.
constexpr int kBlack = 0, kBlue = 4, kCyan = 6, kGrey = 7;

PtyHarness::Options Options(std::vector<std::string> args = {}, bool kitty = false) {
  PtyHarness::Options o;
  o.args = std::move(args);
  o.kitty = kitty;
  return o;
}

void ExpectTitleScreen(const PtyHarness& t) {
  EXPECT_EQ(t.Text(1, 30, 12), "硬盘扇区工具");
  for (int c = 30; c <= 41; c += 2) {
    EXPECT_EQ(t.Width(1, c), 2) << "column " << c;
    EXPECT_EQ(t.Char(1, c + 1), kRightHalf) << "column " << c + 1;
  }
  EXPECT_EQ(t.Text(1, 45, 5), "程序:");
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(t.Fg(1, c), kBlack) << "column " << c;
    EXPECT_EQ(t.Bg(1, c), kGrey) << "column " << c;
  }
  // The mouse driver's reset leaves the pointer in the middle: (320, 96) is row 13,
  // column 41, drawn inverted.
  for (int r = 2; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool pointer = r == 13 && c == 41;
      ASSERT_EQ(t.Char(r, c), static_cast<uint32_t>(' ')) << r << "," << c;
      ASSERT_EQ(t.Bg(r, c), pointer ? kGrey : kBlue) << r << "," << c;
      ASSERT_EQ(t.Fg(r, c), pointer ? kBlue : kGrey) << r << "," << c;
    }
  }
  // Row 25 is the status line; the text cursor waits on its start button.
  EXPECT_EQ(t.Bg(25, 80), kCyan);
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.Cursor().row, 24);
  EXPECT_EQ(t.Cursor().col, 1);
}

TEST(TerminalEndToEnd, TitleBarOverTheBlueDesktop) {
  PtyHarness t(Options());
  ASSERT_TRUE(t.WaitForText(1, 30, "硬盘扇区工具")) << t.Row(1);
  ASSERT_TRUE(t.WaitFor([&] { return t.Bg(25, 80) == kCyan; }));
  EXPECT_TRUE(t.AltScreen());
  ExpectTitleScreen(t);
  EXPECT_EQ(t.Output().substr(0, kSetup.size()), kSetup);
  // Not a kitty terminal: the flags are never pushed.
  EXPECT_EQ(t.Output().find("\x1b[>"), std::string::npos);
}

TEST(TerminalEndToEnd, TwentyFourBitColourWhenTheTerminalSaysSo) {
  PtyHarness::Options o;
  o.env = {{"COLORTERM", "truecolor"}};
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitForText(1, 30, "硬盘扇区工具"));
  ASSERT_TRUE(t.WaitFor([&] { return t.Bg(25, 80) == (0x1000000 | 0x00AAAA); }));
  EXPECT_EQ(t.Fg(1, 30), 0x1000000);  // black, also for 扇区 through palette 12
  EXPECT_EQ(t.Fg(1, 34), 0x1000000);
  EXPECT_EQ(t.Bg(1, 34), 0x1000000 | 0xAAAAAA);  // grey
  EXPECT_EQ(t.Fg(2, 1), 0x1000000 | 0xAAAAAA);
}

// NO_COLOR, or a terminal without colours: no colour is ever sent, and the menu's highlight
// is still seen, as reverse video and bold where colours were.
TEST(TerminalEndToEnd, WithoutColoursTheHighlightStillShows) {
  const std::vector<std::pair<std::string, const char*>> environments[] = {
      {{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}},
      {{"TERM", "xterm-mono"}},
      {{"TERM", "vt100"}},
  };
  for (const auto& env : environments) {
    PtyHarness::Options o;
    o.env = env;
    PtyHarness t(o);
    ASSERT_TRUE(t.WaitForText(1, 30, "硬盘扇区工具")) << env[0].second;
    ASSERT_TRUE(t.WaitFor([&] { return t.Row(25).find(" 开始 ") != std::string::npos; }));
    EXPECT_TRUE(t.Cell(1, 30).attrs.reverse);  // the grey title bar
    t.Send("\r");
    ASSERT_TRUE(t.WaitFor([&] { return t.Row(18).find(" 查看参数 ") != std::string::npos; }));
    t.Send("\x1b[B");  // the highlight moves to the second item
    ASSERT_TRUE(t.WaitFor([&] { return t.Cell(19, 4).attrs.bold != 0; })) << env[0].second;
    EXPECT_NE(t.Cell(18, 4).attrs.reverse, t.Cell(19, 4).attrs.reverse);
    EXPECT_FALSE(t.Cell(18, 4).attrs.bold);
    EXPECT_TRUE(testing_support::NoColourSgr(t.Output())) << env[0].second;
  }
}

TEST(TerminalEndToEnd, SmallTerminalShowsTheSizeUntilItGrows) {
  PtyHarness::Options o;
  o.rows = 20;
  o.columns = 60;
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitForRowContaining(1, "80x25")) << t.Row(1);
  EXPECT_NE(t.Row(1).find("60x20"), std::string::npos);
  EXPECT_EQ(t.Text(1, 30, 12).find("硬"), std::string::npos);

  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitForText(1, 30, "硬盘扇区工具")) << t.Row(1);
  ASSERT_TRUE(t.WaitFor([&] { return t.Bg(25, 80) == kCyan; }));
  ExpectTitleScreen(t);

  // Larger than the screen: drawn at the top left, the rest left blank.
  t.Resize(30, 100);
  ASSERT_TRUE(t.WaitFor([&] {
    return t.Text(1, 30, 12) == "硬盘扇区工具" && t.Bg(25, 80) == kCyan && t.Bg(1, 81) == -1 &&
           t.Bg(26, 1) == -1;
  }));

  t.Resize(24, 80);
  ASSERT_TRUE(t.WaitForRowContaining(1, "80x24"));
}

TEST(TerminalEndToEnd, InputIsDroppedWhileTheScreenCannotBeSeen) {
  PtyHarness::Options o = Options({"--input-check"});
  o.rows = 20;
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitForRowContaining(1, "80x20"));
  ASSERT_TRUE(t.SendAndWaitTaken("\r7\x1b[<0;10;10M\x1b[<0;10;10m"));
  t.Resize(25, 80);
  ASSERT_TRUE(t.WaitForRowContaining(6, "left presses 0 releases 0")) << t.Row(6);
  EXPECT_NE(t.Row(3).find("keys read 0"), std::string::npos) << t.Row(3);
  EXPECT_NE(t.Row(4).find("port 60h 9C"), std::string::npos) << t.Row(4);
  t.Send("7");
  ASSERT_TRUE(t.WaitForRowContaining(3, "keys read 1, last key 55")) << t.Row(3);
}

// Every way out leaves the terminal as it was: the exact tear-down bytes last, and the
// terminal's modes as before the program started.
struct Ending {
  const char* name;
  bool kitty;
  int signal;        // sent to the program, or 0
  const char* keys;  // typed instead
  int expectSignal;  // the signal the program ends by, or 0
  int expectStatus;  // the exit status otherwise
};

void PrintTo(const Ending& e, std::ostream* os) {
  *os << e.name;
}

class TerminalEnding : public ::testing::TestWithParam<Ending> {};

void ExpectRestored(const Ending& e) {
  PtyHarness t(Options({}, e.kitty));
  ASSERT_TRUE(t.WaitForText(1, 30, "硬盘扇区工具"));
  if (e.kitty) {
    ASSERT_TRUE(t.WaitFor([&] { return t.KittyFlags() == 27; }));
  }
  if (e.signal != 0) t.Signal(e.signal);
  if (e.keys != nullptr) t.Send(e.keys);
  ASSERT_TRUE(t.WaitForExit());

  // A sanitizer's handler, which ours hands a crash on to, reports it and exits.
  const bool sanitizerReport = e.expectSignal == SIGSEGV && WIFEXITED(t.Status());
  if (sanitizerReport) {
    EXPECT_NE(WEXITSTATUS(t.Status()), 0);
  } else if (e.expectSignal != 0) {
    ASSERT_TRUE(WIFSIGNALED(t.Status())) << t.Status();
    EXPECT_EQ(WTERMSIG(t.Status()), e.expectSignal);
  } else {
    ASSERT_TRUE(WIFEXITED(t.Status())) << t.Status();
    EXPECT_EQ(WEXITSTATUS(t.Status()), e.expectStatus);
  }
  const std::string_view teardown = e.kitty ? kKittyTeardown : kTeardown;
  // The tear-down once, and last: only a crash report may follow it.
  const size_t at = t.Output().find(teardown);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(t.Output().find(teardown, at + 1), std::string::npos);
  std::string after = t.Output().substr(at + teardown.size());
  // The program's notices follow once the terminal is back, on every way out; here, that
  // it made the demo disk.
  constexpr std::string_view kDemoNotice =
      "hdsector: made the demo disk hdsector-demo.img (128 MiB)\r\n";
  ASSERT_EQ(after.substr(0, kDemoNotice.size()), kDemoNotice);
  after.erase(0, kDemoNotice.size());
  if (sanitizerReport) {
    EXPECT_NE(after.find("Sanitizer"), std::string::npos);
  } else {
    EXPECT_EQ(after, "");
  }
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.KittyDepth(), 0);
  const termios now = t.Modes();
  const termios& before = t.InitialModes();
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_P(TerminalEnding, RestoresTheTerminal) {
  ExpectRestored(GetParam());
}

// Tests started from nohup or as a background job inherit SIGINT and SIGHUP ignored, or
// blocked; the program under test still starts with them at their defaults.
TEST(TerminalEndToEnd, EndingsHoldWhenTheTestsIgnoreSignals) {
  struct sigaction ignore {
  }, oldInt{}, oldHup{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGHUP, &ignore, &oldHup);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  ExpectRestored({"SigInt", false, SIGINT, nullptr, SIGINT, 0});
  ExpectRestored({"SigHup", false, SIGHUP, nullptr, SIGHUP, 0});
  ExpectRestored({"SigTerm", false, SIGTERM, nullptr, SIGTERM, 0});
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TerminalEnding,
    // Leaving through the menu: Enter opens it, Up wraps to its last item, Enter ends.
    ::testing::Values(Ending{"MenuEnd", false, 0, "\r\x1b[A\r", 0, 0},
                      Ending{"KittyMenuEnd", true, 0,
                             "\x1b[13u\x1b[13;1:3u\x1b[A\x1b[1;1:3A\x1b[13u\x1b[13;1:3u", 0, 0},
                      Ending{"SigTerm", false, SIGTERM, nullptr, SIGTERM, 0},
                      Ending{"SigInt", false, SIGINT, nullptr, SIGINT, 0},
                      Ending{"SigHup", false, SIGHUP, nullptr, SIGHUP, 0},
                      Ending{"KittySigTerm", true, SIGTERM, nullptr, SIGTERM, 0},
                      Ending{"CrashSegv", false, SIGSEGV, nullptr, SIGSEGV, 0},
                      Ending{"CrashAbort", true, SIGABRT, nullptr, SIGABRT, 0},
                      Ending{"CtrlC", false, 0, "\x03", SIGINT, 0},
                      Ending{"KittyCtrlC", true, 0, "\x1b[99;5u", SIGINT, 0}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A terminal without an alternate screen draws the program on its only screen; leaving
// must take all of it away, the pointer's block too.
TEST(TerminalEndToEnd, NothingStaysWithoutAnAlternateScreen) {
  PtyHarness::Options o = Options();
  o.altScreen = false;
  PtyHarness t(o);
  ASSERT_TRUE(t.WaitFor([&] { return t.Bg(25, 80) == kCyan; }));
  t.Send("\r\x1b[A\r");
  ASSERT_TRUE(t.WaitForExit());
  // The notice of the demo disk comes after, on the cleared screen's first row.
  for (int r = 2; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(t.Char(r, c), 0u) << r << "," << c;
      ASSERT_EQ(t.Bg(r, c), -1) << r << "," << c;
    }
  }
  EXPECT_EQ(t.Row(1).rfind("hdsector: made the demo disk", 0), 0u) << t.Row(1);
}

TEST(TerminalEndToEnd, KittyEnterPressAndReleaseReachPort60) {
  PtyHarness t(Options({"--input-check"}, true));
  ASSERT_TRUE(t.WaitFor([&] { return t.KittyFlags() == 27; }));
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 9C"));
  t.Send("\x1b[13u");
  ASSERT_TRUE(t.WaitFor([&] {
    return t.Row(4).find("port 60h 1C") != std::string::npos &&
           t.Row(3).find("keys read 1, last key 13") != std::string::npos;
  })) << t.Row(3)
      << "\n"
      << t.Row(4);
  t.Send("\x1b[13;1:3u");
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 9C")) << t.Row(4);

  // A key typed as kitty sends it with its text.
  t.Send("\x1b[97;2;65u\x1b[97;2:3u");
  ASSERT_TRUE(t.WaitForRowContaining(3, "keys read 2, last key 65")) << t.Row(3);
}

TEST(TerminalEndToEnd, LegacyEnterIsReleasedAfterAShortTime) {
  PtyHarness t(Options({"--input-check"}));
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 9C"));
  t.Send("\r");
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 1C")) << t.Row(4);
  ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 9C")) << t.Row(4);
  EXPECT_NE(t.Row(3).find("keys read 1, last key 13"), std::string::npos) << t.Row(3);
  t.Send("\x1b[A");
  ASSERT_TRUE(t.WaitForRowContaining(3, "keys read 2, last key 0,72")) << t.Row(3);
}

// The keys the screens take besides the arrows, as xterm and as kitty send them, reach
// the keyboard buffer as a PC keyboard's scan codes (0 and the code: F1 59 .. F10 68,
// Shift+F5 88, Ctrl+F5 98, Shift+Tab 15). Kitty's releases add no key.
TEST(TerminalEndToEnd, FunctionKeysAndShiftTabReachTheBufferAsScanCodes) {
  struct Key {
    const char* bytes;
    const char* read;
  };
  const Key xterm[] = {{"\x1bOP", "0,59"},   {"\x1bOQ", "0,60"},     {"\x1bOR", "0,61"},
                       {"\x1b[15~", "0,63"}, {"\x1b[15;2~", "0,88"}, {"\x1b[15;5~", "0,98"},
                       {"\x1b[21~", "0,68"}, {"\x1b[Z", "0,15"},     {"\t", "9"}};
  const Key kitty[] = {{"\x1b[P\x1b[1;1:3P", "0,59"},      {"\x1b[13~\x1b[13;1:3~", "0,61"},
                       {"\x1b[15;2~\x1b[15;2:3~", "0,88"}, {"\x1b[15;5~\x1b[15;5:3~", "0,98"},
                       {"\x1b[21~\x1b[21;1:3~", "0,68"},   {"\x1b[9;2u\x1b[9;2:3u", "0,15"},
                       {"\x1b[9u\x1b[9;1:3u", "9"}};
  for (const bool isKitty : {false, true}) {
    SCOPED_TRACE(isKitty ? "kitty" : "xterm");
    PtyHarness t(Options({"--input-check"}, isKitty));
    ASSERT_TRUE(t.WaitFor([&] { return !isKitty || t.KittyFlags() == 27; }));
    ASSERT_TRUE(t.WaitForRowContaining(4, "port 60h 9C"));
    int n = 0;
    for (const Key& k : isKitty ? std::span<const Key>(kitty) : std::span<const Key>(xterm)) {
      t.Send(k.bytes);
      const std::string read =
          "keys read " + std::to_string(++n) + ", last key " + std::string(k.read) + " ";
      ASSERT_TRUE(t.WaitFor([&] { return (t.Row(3) + " ").find(read) != std::string::npos; }))
          << k.read << ": " << t.Row(3);
    }
  }
}

TEST(TerminalEndToEnd, SgrClickLandsOnTheCellInDriverUnits) {
  PtyHarness t(Options({"--input-check"}));
  ASSERT_TRUE(t.WaitForRowContaining(5, "pointer x 320 y 96"));
  // Press and release in one write: both still reach the program.
  t.Send("\x1b[<35;21;11M\x1b[<0;21;11M\x1b[<0;21;11m");
  ASSERT_TRUE(t.WaitFor([&] {
    return t.Row(6).find("left presses 1 releases 1 last release x 160 y 80") !=
               std::string::npos &&
           t.Row(5).find("pointer x 160 y 80 buttons 0") != std::string::npos;
  })) << t.Row(5)
      << "\n"
      << t.Row(6);
  // The pointer is drawn as an inverted cell where it now is.
  ASSERT_TRUE(t.WaitFor([&] { return t.Bg(11, 21) == kGrey && t.Fg(11, 21) == kBlue; }));
  EXPECT_EQ(t.Bg(13, 41), kBlue);

  t.Send("\x1b[<2;80;25M");
  ASSERT_TRUE(t.WaitForRowContaining(5, "pointer x 632 y 192 buttons 2")) << t.Row(5);
}

}  // namespace
