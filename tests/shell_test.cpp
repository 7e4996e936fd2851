/*
 * Runs the program's main routine on a simulated machine and compares the text screen cell by
 * cell. Checks are queued on the scripted host along with the keys, so they see the screen while
 * the program is running; what it leaves behind is examined after it has stopped. One test follows
 * a whole session from the first screen to the exit, the other compares the first screens of a
 * writable and a read-only disk.
 */
#include "app/shell/shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/labels.h"
#include "fixture.h"
#include "sparse_disk.h"
#include "storage/disk_memory.h"
#include "txtmode/console.h"

namespace {

using testing_support::MachineTest;

class ShellTest : public MachineTest {
 protected:
  ShellTest() {
    // These 8388608 sectors are 4 GiB, but the disk stores only sectors that were written. The
    // geometry covers 522 * 255 * 63 = 8385930 of them, whole cylinders with 2678 sectors left
    // over.
    machine.AttachDisk(std::make_unique<testing_support::SparseDisk>(
        8388608, storage::DiskGeometry{522, 255, 63}));
  }
};

TEST_F(ShellTest, TitleBarDesktopAndShutdown) {
  // Shows that the queued check really ran; without it, a program that stopped too early would
  // pass with the screen unchecked.
  bool checkedScreen = false;
  host.Check([&](pc::Machine&) {
    checkedScreen = true;
    EXPECT_EQ(Text(1, 30, 12), std::string(app::labels::kTitle.chinese()));
    EXPECT_EQ(Text(1, 45, 5), std::string(app::labels::kProgramLabel.chinese()));
    EXPECT_EQ(Text(1, 50, 14), std::string(app::labels::kCreditLine.chinese()));
    for (int c = 1; c <= 80; ++c) {
      const bool red = (c >= 34 && c <= 37) || (c >= 45 && c <= 49);
      EXPECT_EQ(Attr(1, c), red ? 0x7C : 0x70) << "column " << c;
      // The texts fill columns 30 to 41, 45 to 49 and 50 to 63, so the columns outside them must
      // be blank.
      if (c < 30 || (c > 41 && c < 45) || c > 63) {
        EXPECT_EQ(Char(1, c), ' ') << "column " << c;
      }
    }
    for (int r = 2; r <= 24; ++r) {
      for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(Char(r, c), ' ') << r << "," << c;
        ASSERT_EQ(Attr(r, c), 0x17) << r << "," << c;
      }
    }
    // The main menu waits with the text cursor on its start button.
    EXPECT_EQ(machine.video().cursor.row, 24);
    EXPECT_EQ(machine.video().cursor.column, 1);
    EXPECT_TRUE(machine.mouse().Visible());
  });
  host.Enter().Extended(72).Enter();  // the menu's last item ends the program

  // Stays -1 if ProgramMain returns instead of throwing, and the comparison with 0 then fails.
  int exitStatus = -1;
  try {
    app::ProgramMain();
  } catch (const pc::ProgramStopped& stop) {
    exitStatus = stop.exitStatus;
    EXPECT_STREQ(stop.what(), "program ended");
  }
  EXPECT_TRUE(checkedScreen);
  EXPECT_EQ(exitStatus, 0);
  EXPECT_TRUE(machine.video().BlockIsStandard(0));
  EXPECT_TRUE(machine.video().BlockIsStandard(1));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(Char(r, c), ' ');
      ASSERT_EQ(Attr(r, c), 0x07);
    }
  }
  EXPECT_EQ(txtmode::CurrentConsoleColours().foreground, 7);
  EXPECT_EQ(txtmode::CurrentConsoleColours().background, 0);
}

// A disk that refuses writes is named in the title row's free cells; nothing else on the
// screen differs from a writable disk's.
TEST(ShellReadOnly, ReadOnlyDiskIsMarkedRightOfTheCreditLine) {
  auto mainScreen = [](bool readOnly) {
    testing_support::BoundMachine machine;
    machine.AttachDisk(std::make_unique<storage::MemoryDisk>(16065, readOnly));
    std::string page;
    machine.host.Check([&](pc::Machine& m) {
      const auto live = m.memory().TextPage();
      // The page is copied because it is read again after this machine is gone.
      page.assign(live.begin(), live.end());
    });
    machine.Run([] { app::ProgramMain(); });
    return page;
  };
  const std::string writable = mainScreen(false);
  const std::string readOnly = mainScreen(true);
  // 80 * 25 cells of two bytes each. The sizes are asserted first because the loop indexes both
  // pages up to that length.
  ASSERT_EQ(writable.size(), 4000u);
  ASSERT_EQ(readOnly.size(), 4000u);
  const std::string mark(app::labels::kReadOnlyMark);
  for (size_t cell = 0; cell < 2000; ++cell) {
    const size_t column = cell % 80 + 1;
    // Column 66 of the top row is cell 65, with its character at byte 130 and its colour at 131.
    const bool marked = cell < 80 && column >= 66 && column < 66 + mark.size();
    if (marked) {
      EXPECT_EQ(readOnly[2 * cell], mark[column - 66]) << "column " << column;
      EXPECT_EQ(readOnly[2 * cell + 1], 0x70) << "column " << column;
      EXPECT_EQ(writable[2 * cell], ' ') << "column " << column;
    } else {
      EXPECT_EQ(readOnly.substr(2 * cell, 2), writable.substr(2 * cell, 2)) << "cell " << cell;
    }
  }
}

}  // namespace
