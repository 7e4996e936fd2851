// The partition search on the demo disk, as a person sees it in a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "e2e_steps.h"
#include "pty_harness.h"

namespace {

using testing_support::PtyHarness;

bool RowHas(const PtyHarness& t, int row, const std::string& text) {
  return t.Row(row).find(text) != std::string::npos;
}

// The row of the result list that holds text, or 0.
int ListRow(const PtyHarness& t, const std::string& text) {
  for (int r = 5; r <= 17; ++r) {
    if (RowHas(t, r, text)) return r;
  }
  return 0;
}

TEST(SearchEndToEnd, DemoDiskListsItsPartitionsAndTheLostOne) {
  PtyHarness p(PtyHarness::Options{});
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:262144")) << p.Row(25);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(21, "查找")) << p.Row(21);
  p.Send("\x1b[B\x1b[B\x1b[B\r");
  ASSERT_TRUE(p.WaitForRowContaining(7, "查找分区")) << p.Row(7);
  // A frame may reach the terminal in pieces: rows below the one waited for can come later.
  EXPECT_TRUE(p.WaitFor([&] { return RowHas(p, 10, "扇区数量 262144"); })) << p.Row(10);
  EXPECT_TRUE(p.WaitFor([&] { return RowHas(p, 17, " 开始查找 "); })) << p.Row(17);

  p.Send("\x1b[<0;24;17M\x1b[<0;24;17m");
  // The quick pass's list first, saying so, with the button for the full scan.
  ASSERT_TRUE(p.WaitForRowContaining(19, "by the quick pass")) << p.Row(19);
  EXPECT_TRUE(RowHas(p, 19, "; F: full scan")) << p.Row(19);
  EXPECT_TRUE(p.WaitFor([&] { return RowHas(p, 21, " Full scan "); })) << p.Row(21);
  p.Send("\x1b[<0;8;21M\x1b[<0;8;21m");
  ASSERT_TRUE(p.WaitForRowContaining(19, "candidates in 262144 sectors")) << p.Row(19);
  // The table's volumes come marked (+) for a new table.
  const std::string fat = " 63+ FAT16";
  const std::string lost = std::to_string(cli::kDemoLostStart) + "  FAT16";
  const int tableRow = ListRow(p, "  0  MBR");
  const int fatRow = ListRow(p, fat);
  const int lostRow = ListRow(p, lost);
  ASSERT_NE(tableRow, 0) << p.Row(5);
  ASSERT_NE(fatRow, 0) << p.Row(6);
  ASSERT_NE(lostRow, 0) << p.Row(8);
  // The table's entries on the lines under it, whole.
  EXPECT_TRUE(RowHas(p, tableRow + 1, "  63   1:             128457   62.7 MB  06h"))
      << p.Row(tableRow + 1);
  EXPECT_TRUE(RowHas(p, tableRow + 2, "128520   2:              64260   31.4 MB  83h"))
      << p.Row(tableRow + 2);
  EXPECT_TRUE(RowHas(p, fatRow, "HDSECT DEMO")) << p.Row(fatRow);
  EXPECT_TRUE(RowHas(p, lostRow, "OLD DATA")) << p.Row(lostRow);
  // The table's partition is marked, the lost one is not.
  EXPECT_EQ(p.Text(fatRow, 6, 1), "*");
  EXPECT_EQ(p.Text(lostRow, 6, 1), " ");
  EXPECT_TRUE(RowHas(p, 18, "* in the disk's current table")) << p.Row(18);
  EXPECT_TRUE(p.WaitFor([&] { return RowHas(p, 21, " 离开 "); })) << p.Row(21);
  // The first line is chosen: bright white on black.
  EXPECT_EQ(p.Bg(tableRow, 8), 0);
  EXPECT_EQ(p.Fg(tableRow, 8), 15);

  // Down to the lost partition and Enter: the viewer opens on its boot sector.
  for (int r = tableRow; r < lostRow; ++r) p.Send("\x1b[B");
  ASSERT_TRUE(p.WaitFor([&] { return p.Bg(lostRow, 8) == 0; })) << p.Row(lostRow);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(24, "LBA扇区:" + std::to_string(cli::kDemoLostStart) + " "))
      << p.Row(24);
  // The boot sector's jump and OEM name on the grid's first row.
  EXPECT_TRUE(RowHas(p, 4, "EB 3C 90")) << p.Row(4);

  // The viewer's menu, item 5: the program ends.
  ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));
}

// A click on the end button stops a scan that is under way: the press reaches the program
// between two chunks, however busy the disk keeps it.
TEST(SearchEndToEnd, EndButtonStopsARunningScan) {
  disk_testing::ScratchDir dir;
  const std::string image = dir.File("large.img");
  // 64 GiB of holes: far more than the scan can read before the click.
  disk_testing::WriteFile(image, "");
  ASSERT_EQ(truncate(image.c_str(), int64_t{64} << 30), 0);
  PtyHarness::Options o;
  o.args = {"--no-journal", image};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:")) << p.Row(25);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(21, "查找")) << p.Row(21);
  p.Send("\x1b[B\x1b[B\x1b[B\r");
  ASSERT_TRUE(p.WaitForRowContaining(17, " 开始查找 ")) << p.Row(17);
  const std::string before = p.Row(15);
  p.Send("\x1b[<0;24;17M\x1b[<0;24;17m");
  ASSERT_TRUE(p.WaitForRowContaining(19, "by the quick pass")) << p.Row(19);
  p.Send("f");  // the full scan, in the dialog again
  ASSERT_TRUE(p.WaitFor([&] {
    return p.Row(15) != before && p.Row(17).find(" 开始查找 ") != std::string::npos;
  })) << p.Row(15);
  p.Send("\x1b[<0;40;17M\x1b[<0;40;17m");
  ASSERT_TRUE(p.WaitForRowContaining(19, "stopped after sector")) << p.Row(19);
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.WaitForExit());
}

}  // namespace
