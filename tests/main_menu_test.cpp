/*
 * Plays keys and clicks into app::MainMenu on an emulated PC and compares the text screen with
 * what a person should see. A test attaches a disk, initialises the screen and queues its input
 * together with Check callbacks, all before the program starts. The callbacks run at their place
 * in the queue and store what they see in locals, which are asserted once the program has stopped.
 * Run gives true when the menu ended by itself and false when the input ran out first. Screen
 * positions are written out as row and column from 1, so a change of layout has to be followed
 * here.
 */
#include "app/shell/main_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/labels.h"
#include "fixture.h"
#include "sparse_disk.h"
#include "txtmode/screen.h"

namespace {

using testing_support::MachineTest;
using testing_support::SparseDisk;

class MainMenuTest : public MachineTest {
 protected:
  void AttachDisk(uint64_t sectors, storage::DiskGeometry g) {
    machine.AttachDisk(std::make_unique<SparseDisk>(sectors, g));
  }
  void StartScreen() { txtmode::ToolkitInit(); }
  // The rectangle that the pull-down menu covers, with its shadow.
  std::vector<uint8_t> MenuArea() const {
    // Character and attribute of 8 rows by 15 columns, 240 bytes, so a change of colour alone also
    // counts as a difference. Row 25 with the start button is left out.
    std::vector<uint8_t> cells;
    for (int r = 17; r <= 24; ++r) {
      for (int c = 2; c <= 16; ++c) {
        cells.push_back(Char(r, c));
        cells.push_back(Attr(r, c));
      }
    }
    return cells;
  }
  // Looks at the box's top left corner and at item 1's highlight, so it is true just while item 1
  // is the chosen one. After arrow keys use Highlighted instead.
  bool MenuOpen() const { return Attr(18, 3) == 0x0F && Char(17, 2) == 0xDA; }
  // Gives the number of the first item row in the highlight colour, or 0 when none has it, as with
  // a closed menu.
  int Highlighted() const {
    for (int i = 1; i <= 5; ++i) {
      if (Attr(17 + i, 3) == 0x0F) return i;
    }
    return 0;
  }
};

TEST_F(MainMenuTest, StatusLineShowsTheGeometry) {
  // The second case has no usable geometry, so its cylinders are 1000000 / (255 * 63) = 62.24712
  // in single precision.
  struct Case {
    uint64_t total;
    storage::DiskGeometry geometry;
    std::string heads, cylinders, sectors, totalText;
  } cases[] = {
      {8388608, {522, 255, 63}, "255", "522", "63", "8388608"},
      // No heads reported: 255 heads, 63 sectors and a cylinder count with its fraction.
      {1000000, {0, 0, 0}, "255", "62.24712", "63", "1000000"},
      // Single precision holds 2^24 + 1 as 2^24.
      {16777217, {1044, 255, 63}, "255", "1044", "63", "16777216"},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    m.AttachDisk(std::make_unique<SparseDisk>(k.total, k.geometry));
    txtmode::ToolkitInit();
    // The status line.
    auto text = [&](int col, int n) { return m.Text(25, col, n); };
    auto attr = [&](int col) { return m.Attr(25, col); };
    EXPECT_FALSE(Run(app::MainMenu));
    EXPECT_EQ(text(23, 5), std::string(app::labels::kHeadsLabel.chinese()));
    EXPECT_EQ(text(34, 3), std::string(app::labels::kCylindersLabel.chinese()));
    // Values are drawn after the labels: a cylinder count with a fraction runs over the
    // first cell of the next label, as it always did.
    if (k.cylinders.size() < 7) {
      EXPECT_EQ(text(44, 5), std::string(app::labels::kSectorsLabel.chinese()));
    }
    EXPECT_EQ(text(58, 7), std::string(app::labels::kTotalLabel.chinese()));
    // The blank after the value is compared too, so that a stray digit behind it would show.
    EXPECT_EQ(text(28, k.heads.size() + 1), k.heads + " ");
    EXPECT_EQ(text(37, k.cylinders.size()), k.cylinders);
    EXPECT_EQ(text(50, k.sectors.size() + 1), k.sectors + " ");
    EXPECT_EQ(text(65, k.totalText.size()), k.totalText);
    for (int c : {23, 28, 34, 37, 44, 50, 58, 65}) EXPECT_EQ(attr(c), 0x3C) << c;
    EXPECT_EQ(attr(1), 0x30);
    EXPECT_EQ(attr(80), 0x30);
    // The flat start button with its half-block shadow, the cursor waiting on it.
    EXPECT_EQ(text(2, 6), std::string(app::labels::kStartButton.chinese()));
    EXPECT_EQ(attr(2), 0x7C);
    EXPECT_EQ(text(8, 1), "\xDD");
    EXPECT_EQ(attr(8), 0x30);
    // The cursor counts from 0 and Text from 1: row 24, column 1 is the button's first cell at row
    // 25, column 2.
    EXPECT_EQ(m.video().cursor.row, 24);
    EXPECT_EQ(m.video().cursor.column, 1);
    EXPECT_TRUE(m.video().cursor.visible);
  }
}

TEST_F(MainMenuTest, OnlyEnterOrAClickOpensTheMenu) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  bool closedAfterKeys = false, openAfterEnter = false, openAfterClick = false;
  // Esc, a letter, a space and Down (scan code 80) must all leave the menu shut.
  host.Esc().Type("a ").Extended(80).Check([&](pc::Machine&) { closedAfterKeys = !MenuOpen(); });
  host.Enter().Check([&](pc::Machine&) { openAfterEnter = MenuOpen(); });
  // Closes the menu again, so that the click has to open it by itself.
  host.Esc();
  host.Click(25, 4).Check([&](pc::Machine&) { openAfterClick = MenuOpen(); });
  EXPECT_FALSE(Run(app::MainMenu));
  EXPECT_TRUE(closedAfterKeys);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_TRUE(openAfterClick);
}

TEST_F(MainMenuTest, MenuShowsFiveItemsAndEscPutsTheScreenBack) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  std::vector<uint8_t> before, after;
  bool itemsDrawn = false;
  host.Check([&](pc::Machine&) { before = MenuArea(); });
  host.Enter().Check([&](pc::Machine&) {
    // Named here, not taken from the table the menu draws from, so that a label missing,
    // swapped or on the wrong row shows.
    const std::string_view items[] = {
        app::labels::kShowInfoItem.chinese(), app::labels::kViewSectorItem.chinese(),
        app::labels::kSaveSectorsItem.chinese(), app::labels::kSearchItem.chinese(),
        app::labels::kEndProgramItem.chinese()};
    // Set inside the callback, so that a callback that never ran leaves it false.
    itemsDrawn = true;
    for (int i = 0; i < 5; ++i) {
      const int n = static_cast<int>(items[i].size());
      itemsDrawn = itemsDrawn && Text(18 + i, 3, n) == std::string(items[i]);
    }
  });
  host.Esc().Check([&](pc::Machine&) { after = MenuArea(); });
  EXPECT_FALSE(Run(app::MainMenu));
  EXPECT_TRUE(itemsDrawn);
  // Two areas that were never captured would be equal as well.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before, after);
}

TEST_F(MainMenuTest, LeftAndRightKeepTheMenuOpenFromItemOne) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  int afterDown = 0, afterRight = 0, afterLeft = 0;
  host.Enter().Extended(80).Extended(80).Check([&](pc::Machine&) { afterDown = Highlighted(); });
  host.Extended(77).Check([&](pc::Machine&) { afterRight = Highlighted(); });
  // Down moves to item 2 first; without it the return to item 1 by Left could not be told from no
  // movement.
  host.Extended(80).Extended(75).Check([&](pc::Machine&) { afterLeft = Highlighted(); });
  EXPECT_FALSE(Run(app::MainMenu));
  EXPECT_EQ(afterDown, 3);
  EXPECT_EQ(afterRight, 1);
  EXPECT_EQ(afterLeft, 1);
}

TEST_F(MainMenuTest, ItemFiveLeavesAndItemOneShowsTheDiskInformation) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  bool infoShown = false;
  // The first Enter opens the menu and the second takes item 1, which is highlighted on opening.
  host.Enter().Enter().Check([&](pc::Machine&) {
    infoShown = Text(9, 23, 8) == std::string(app::labels::kViewPartitions.chinese());
  });
  host.Enter();                       // leaves the information screen
  host.Enter().Extended(72).Enter();  // Up from item 1 wraps to item 5
  EXPECT_TRUE(Run(app::MainMenu));
  EXPECT_TRUE(infoShown);
}

TEST_F(MainMenuTest, SectorNumberDialogNoAndTheSaveDialogReturnToTheButton) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  bool promptShown = false, backAtButton = false;
  host.Enter().Extended(80).Enter().Check([&](pc::Machine&) {
    promptShown = Text(9, 26, 15) == std::string(app::labels::kSectorPrompt.chinese());
  });
  // Right moves from yes to no before Enter answers.
  host.Extended(77).Enter();                       // no
  host.Enter().Extended(80).Extended(80).Enter();  // save sectors: the save dialog
  bool saveDialogShown = false;
  host.Check([&](pc::Machine&) {
    saveDialogShown = Text(4, 36, 8) == std::string(app::labels::kSaveTitle.chinese());
  });
  host.Click(16, 48);  // leaves it
  host.Check([&](pc::Machine&) {
    // Looks at the cell where the prompt's text began, which must have the background colour
    // again.
    backAtButton = !MenuOpen() && Attr(9, 26) == 0x17 && Char(2, 6) == ' ';
  });
  EXPECT_FALSE(Run(app::MainMenu));
  EXPECT_TRUE(promptShown);
  EXPECT_TRUE(saveDialogShown);
  EXPECT_TRUE(backAtButton);
}

TEST_F(MainMenuTest, TheViewerOpensOnTheTypedSectorAndItsChoicesAreDispatched) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  std::string shownSector, sectorAfterYes;
  bool infoWithoutMenu = false, backAtButton = false;
  host.Enter().Extended(80).Enter().Click(9, 42).Type("5\r");
  // Two characters are read, so that a sector number with more digits, such as 50, would not pass
  // for 5.
  host.Check([&](pc::Machine&) { shownSector = Text(24, 64, 2); });
  // The viewer's menu: item 1 runs at once, without the main menu showing.
  host.Click(25, 3).Enter().Check([&](pc::Machine&) {
    infoWithoutMenu =
        Text(9, 23, 8) == std::string(app::labels::kViewPartitions.chinese()) && !MenuOpen();
  });
  host.Enter().Check([&](pc::Machine& m) {
    backAtButton = m.video().cursor.row == 24 && m.video().cursor.column == 1 && !MenuOpen();
  });
  // Yes without using the field: the prompt holds no number, so sector 0.
  host.Enter().Extended(80).Enter().Enter().Check(
      [&](pc::Machine&) { sectorAfterYes = Text(24, 64, 2); });
  host.Click(25, 3).Extended(72).Enter();  // item 5 from the viewer ends the program
  EXPECT_TRUE(Run(app::MainMenu));
  EXPECT_EQ(shownSector, "5 ");
  EXPECT_TRUE(infoWithoutMenu);
  EXPECT_TRUE(backAtButton);
  EXPECT_EQ(sectorAfterYes, "0 ");
}

TEST_F(MainMenuTest, TheSaveDialogAndTheSearchFromTheViewerLeaveTheViewerScreenWhole) {
  AttachDisk(8388608, {522, 255, 63});
  StartScreen();
  struct Case {
    const char* name;
    int downs;  // from item 1 of the viewer's menu
    int leaveRow, leaveColumn;
    std::vector<uint8_t> viewer, after;
  } cases[] = {{"save dialog", 2, 16, 48, {}, {}}, {"search", 3, 17, 55, {}, {}}};
  // The whole script is queued before Run plays it. The callbacks write through k into the array,
  // which outlives the loop; a copy of the case would be gone by then.
  for (Case& k : cases) {
    host.Enter().Extended(80).Enter().Enter();  // item 2, yes: the viewer on sector 0
    host.Check([&](pc::Machine&) { k.viewer = MenuArea(); });
    host.Click(25, 3);
    // Two steps down from item 1 reach saving and three reach the search.
    for (int i = 0; i < k.downs; ++i) host.Extended(80);
    host.Enter().Click(k.leaveRow, k.leaveColumn);
    host.Check([&](pc::Machine&) { k.after = MenuArea(); });
  }
  host.Enter().Extended(72).Enter();  // item 5
  EXPECT_TRUE(Run(app::MainMenu));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(k.viewer.empty());
    EXPECT_EQ(k.after, k.viewer);  // not the screen from before the viewer
  }
}

TEST_F(MainMenuTest, NoReadableDiskShowsANoticeAndEnds) {
  StartScreen();  // no disk attached
  bool noticeShown = false;
  host.Check([&](pc::Machine&) {
    noticeShown = Text(9, 26, 13) == std::string(app::labels::kNoDiskNotice);
  });
  host.Click(11, 38);
  int status = -1;
  // Called without Run because the exit status is wanted, and the exception carries it. The
  // initial -1 makes a plain return fail the check below.
  try {
    app::MainMenu();
  } catch (const pc::ProgramStopped& stop) {
    status = stop.exitStatus;
  }
  EXPECT_TRUE(noticeShown);
  EXPECT_EQ(status, 1);
  // Stopping must also give back the standard characters and the normal colour where the notice
  // stood.
  EXPECT_TRUE(machine.video().BlockIsStandard(0));
  EXPECT_EQ(Attr(9, 26), 0x07);
}

}  // namespace
