// The main menu and the disk information screen on a real image file, as a person sees
// them in a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "disk_fixture.h"
#include "e2e_steps.h"
#include "pty_harness.h"

namespace {

using testing_support::PtyHarness;

constexpr int kBlack = 0, kBrightWhite = 15;

bool MenuOpen(const PtyHarness& t) {
  return t.Row(18).find(" 查看参数 ") != std::string::npos;
}

TEST(MainMenuEndToEnd, StatusLineMenuInformationAndLeaving) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o;
  o.directory = dir.path().string();
  o.args = {e2e_steps::OnePartitionImage(o.directory)};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:131072")) << p.Row(25);
  const std::string status = p.Row(25);
  EXPECT_NE(status.find("磁头:255"), std::string::npos) << status;
  EXPECT_NE(status.find("柱:8 "), std::string::npos) << status;
  EXPECT_NE(status.find("扇区: 63"), std::string::npos) << status;
  EXPECT_NE(status.find(" 开始 "), std::string::npos) << status;
  EXPECT_EQ(p.Fg(25, 23), kBlack);

  // Enter opens the menu with its first item highlighted, bright white on black.
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return MenuOpen(p); })) << p.Row(18);
  EXPECT_EQ(p.Bg(18, 3), kBlack);
  EXPECT_EQ(p.Fg(18, 4), kBrightWhite);
  // Every item on its row, as the user reads it.
  const char* const items[] = {" 查看参数 ", " 查看扇区 ", " 保存扇区 ", "   查找 ", " 结束程序 "};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(p.Row(18 + i).find(items[i]), std::string::npos) << p.Row(18 + i);
  }
  p.Send("\x1b");
  ASSERT_TRUE(p.WaitFor([&] { return !MenuOpen(p); })) << p.Row(18);

  // A click on the start button opens it too; its first item shows the disk.
  p.Send("\x1b[<0;4;25M\x1b[<0;4;25m");
  ASSERT_TRUE(p.WaitFor([&] { return MenuOpen(p); })) << p.Row(18);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(4, " 硬盘参数 ")) << p.Row(4);
  // A frame may come while the screen is still being drawn (the partition table is read
  // after the title): the last line drawn says it is all there.
  ASSERT_TRUE(p.WaitForRowContaining(13, "C: .03GB")) << p.Row(13);
  EXPECT_NE(p.Row(5).find("硬盘数量:1"), std::string::npos) << p.Row(5);
  EXPECT_NE(p.Row(5).find("硬盘容量:.0625G"), std::string::npos) << p.Row(5);
  EXPECT_NE(p.Row(7).find("总扇区数(LBA): 131072"), std::string::npos) << p.Row(7);
  EXPECT_NE(p.Row(13).find("C: .03GB"), std::string::npos) << p.Row(13);
  EXPECT_EQ(p.Bg(11, 21), 6);  // the partition bar in cyan
  // A frame may reach the terminal in pieces: the rows below the one waited for come later.
  EXPECT_TRUE(p.WaitForRowContaining(22, " 离开 ")) << p.Row(22);
  // Enter leaves it once released.
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("硬盘参数") == std::string::npos; }));

  // The menu's last item ends the program and gives the terminal back.
  p.Send("\r\x1b[A\r");
  ASSERT_TRUE(p.WaitForExit());
  ASSERT_TRUE(WIFEXITED(p.Status()));
  EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
  EXPECT_FALSE(p.AltScreen());
  EXPECT_TRUE(p.CursorVisible());
}

// No character of the terminal is double width: nothing Chinese is on the screen.
bool AllSingleWidth(const PtyHarness& t) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (t.Width(r, c) != 1) return false;
    }
  }
  return true;
}

// --lang en: the same screens with English labels in the cells of the Chinese ones.
TEST(MainMenuEndToEnd, EnglishLabelsTakeTheCellsOfTheChineseOnes) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o;
  o.directory = dir.path().string();
  o.args = {"--lang", "en", e2e_steps::OnePartitionImage(o.directory)};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "Total: 131072")) << p.Row(25);
  EXPECT_EQ(p.Text(1, 30, 34), "Disk Sectors   Prog:Our team, 2026");
  EXPECT_EQ(p.Text(25, 2, 6), " Menu ");
  EXPECT_EQ(p.Text(25, 23, 80 - 22), "Head:255   Cy:8      Sect: 63      Total: 131072          ");
  EXPECT_TRUE(AllSingleWidth(p));

  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(18, " Disk info")) << p.Row(18);
  EXPECT_TRUE(p.WaitForText(22, 3, " Quit     ")) << p.Row(22);
  EXPECT_TRUE(AllSingleWidth(p));
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(13, "C: .03GB")) << p.Row(13);
  EXPECT_EQ(p.Text(4, 34, 10), " HDD info ");
  EXPECT_EQ(p.Text(5, 19, 10), "Disks:   1");
  EXPECT_TRUE(p.WaitForRowContaining(22, " Exit ")) << p.Row(22);
  EXPECT_TRUE(AllSingleWidth(p));
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("HDD info") == std::string::npos; }));
  p.Send("\r\x1b[A\r");
  ASSERT_TRUE(p.WaitForExit());
  EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
}

}  // namespace
