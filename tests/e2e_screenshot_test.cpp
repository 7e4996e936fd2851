// Pictures of the screen from the command line: a key list run on the headless host and
// the final screen written as a PNG file, and the refusals around it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "disk_fixture.h"
#include "host/headless/key_list.h"
#include "host/pixels/png_file.h"
#include "program_run.h"

namespace {

using testing_support::ProgramRun;

using testing_support::Contains;

// Tests the path from a key list to a picture file, first in process and then through the built
// program. The parser is fed lists on a headless host and must answer with an empty string or the
// first word it does not know. The remaining tests share a fixture whose scratch directory is the
// program's working directory, so relative names on the command line can be looked up there
// afterwards. They judge a run by its exit status, its standard error and the files it left or did
// not leave.
TEST(KeyList, EveryWordIsAKeyOrTheFirstOtherIsNamed) {
  struct Case {
    const char* keys;
    const char* bad;  // "" when understood
  };
  // Cells are given as row,column counted from 1 on a 25 by 80 screen: 25,80 is accepted, while
  // row 0, row 26 and column 81 are refused. Case matters, so "Enter enter" stops at the second
  // word, and trailing characters as in "3,4x" spoil the whole word.
  const Case cases[] = {
      {"", ""},
      {"  Enter Down Enter 0 Enter  ", ""},
      {"Esc Tab Backspace Space Up Left Right PgUp PgDn Del x ? EnterDown EnterUp", ""},
      {"Click:18,6 Move:1,1 Move:25,80 Press Release", ""},
      {"Home End ShiftTab F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 ShiftF5 CtrlF5", ""},
      {"F11", "F11"},
      {"Enter enter", "enter"},
      {"Click:0,5", "Click:0,5"},
      {"Click:26,1", "Click:26,1"},
      {"Move:3,81", "Move:3,81"},
      {"Click:3", "Click:3"},
      {"Click:3,4x", "Click:3,4x"},
      {"ab", "ab"},
  };
  for (const Case& c : cases) {
    // A new host for each list, so keys added by one case cannot carry over into the next.
    host::headless::HeadlessHost host;
    EXPECT_EQ(host::headless::AddKeyList(host, c.keys), c.bad) << c.keys;
  }
}

class ScreenshotTest : public ::testing::Test {
 protected:
  // Only prepares the run: the caller may still set the environment before calling Run().
  ProgramRun Program(std::vector<std::string> args) {
    ProgramRun p;
    p.args = std::move(args);
    p.directory = dir.path().string();
    return p;
  }
  // 8 MiB of zeros, which is 16384 sectors of 512 bytes.
  std::string Image() {
    const std::string path = dir.File("disk.img");
    disk_testing::WriteFile(path, std::string(8 * 1024 * 1024, '\0'));
    return path;
  }
  disk_testing::ScratchDir dir;
};

TEST_F(ScreenshotTest, TheKeysReachTheProgramAndTheLastScreenIsWritten) {
  const std::string image = Image();
  const auto start = Program({"--screenshot", "start.png", image});
  ASSERT_EQ(start.Run(), 0) << start.Err();
  // The file name is joined with "=" here and is a separate argument in the run above, so both
  // spellings are covered.
  const auto menu = Program({"--screenshot=menu.png", "--keys", "Enter", image});
  ASSERT_EQ(menu.Run(), 0) << menu.Err();
  const auto a = host::pixels::ReadPng(dir.File("start.png"));
  const auto b = host::pixels::ReadPng(dir.File("menu.png"));
  // Must stop the test on failure, since both pictures are dereferenced below.
  ASSERT_TRUE(a && b);
  // 80 columns of 9 pixels and 25 rows of 16 give 720 by 400.
  EXPECT_EQ(a->width, 720);
  EXPECT_EQ(a->height, 400);
  // The menu covers rows 17..24 from column 2; the title bar is the same in both.
  size_t menuDiffers = 0, titleDiffers = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) {
      const bool differs = a->at(x, y) != b->at(x, y);
      if (y >= 16 * 16 && y < 24 * 16 && x >= 9 && x < 16 * 9) menuDiffers += differs;
      if (y < 16) titleDiffers += differs;
    }
  }
  // The area holds 128 * 135 = 17280 pixels; the threshold asks for a change far larger than one 9
  // by 16 cell, which has 144.
  EXPECT_GT(menuDiffers, 1000u);
  EXPECT_EQ(titleDiffers, 0u);
}

TEST_F(ScreenshotTest, RefusalsSayWhyAndTouchNothing) {
  const std::string image = Image();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
    // A part of standard error that must appear, not the whole text.
    const char* message;
  };
  // Status 2 marks a command line refused as such; status 1 marks a font that cannot be loaded or
  // a picture that cannot be written.
  const Case cases[] = {
      {{"--screenshot", "x.png", "--keys", "Enter Jump"}, {}, 2, "'Jump' is not a key"},
      {{"--keys", "Enter"}, {}, 2, "--keys goes with --screenshot"},
      {{"--screenshot", "x.png", "--window"}, {}, 2, "do not go together"},
      {{"--no-journal", "--journal", "j"}, {}, 2, "--no-journal and --journal do not go together"},
      {{"--undo", "j", "--screenshot", "x.png", "d.img"}, {}, 2, "--undo and --screenshot do not"},
      {{"--undo", "j", "--window", "d.img"}, {}, 2, "--undo and --window do not"},
      {{"--undo", "j", "--no-journal", "d.img"}, {}, 2, "--undo and --no-journal do not"},
      {{"--undo", "j", "--read-only", "d.img"}, {}, 2, "--undo and --read-only do not"},
      {{"--screenshot="}, {}, 2, "--screenshot needs a file name"},
      {{"--screenshot", "x.png"}, {"HDSECTOR_FONT=/nonexistent/font.psf"}, 1, "console-data"},
      {{"--window"},
       {"HDSECTOR_FONT=/nonexistent/font.psf", "DISPLAY=:99"},
       1,
       "/nonexistent/font.psf"},
      {{"--screenshot", "no/such/dir/x.png"}, {}, 1, "cannot write the picture"},
      {{"--screenshot", "no/such/dir/x.png", "--keys", "Enter", image},
       {},
       1,
       "no/such/dir/x.png: No such file or directory"},
  };
  for (const Case& c : cases) {
    ProgramRun p = Program(c.args);
    p.environment = c.environment;
    EXPECT_EQ(p.Run(), c.status) << c.args[0];
    EXPECT_TRUE(Contains(p.Err(), c.message)) << p.Err();
    // A refusal of the command line ends as GNU tools end theirs.
    if (c.status == 2) {
      // The leading newline in the expected ending makes the hint a line of its own, after the
      // reason.
      EXPECT_TRUE(p.Err().ends_with("\nTry 'hdsector --help'.\n")) << p.Err();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));
    // Refused before the disks were opened: no demo disk was made.
    EXPECT_FALSE(std::filesystem::exists(dir.File("hdsector-demo.img")));
  }
}

TEST_F(ScreenshotTest, WithoutADisplayTheWindowSaysSoAndExitsTwo) {
  // No disk named: the demo disk is not made for a window that cannot be shown.
  ProgramRun p = Program({"--window"});
  // The refusal has to come out the same when the tests themselves run inside a graphical session.
  p.environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  EXPECT_EQ(p.Run(), 2);
  EXPECT_TRUE(Contains(p.Err(), "no display for a window")) << p.Err();
  EXPECT_FALSE(std::filesystem::exists(dir.File("hdsector-demo.img")));
}

}  // namespace
