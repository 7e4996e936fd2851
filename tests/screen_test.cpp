/*
 * Checks the text-mode drawing, region saving, cursor and key functions against the machine's own
 * text page, cursor state and key queue. Most drawing tests first fill the page with a known
 * pattern, call one function, and then look both at the cells it should change and at cells next
 * to them. Rows and columns passed to the functions count from 1, while the machine's cursor
 * counts from 0, so row 25 there reads as 24.
 */
#include "txtmode/screen.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "txtmode/console.h"

namespace {

using testing_support::MachineTest;
using namespace txtmode;

// Cell n, counted from 0, gets character n and attribute 7n + 3, both cut to a byte: cell 10 holds
// 10 and 73. The pattern comes round again after 256 cells, which is three rows and 16 cells.
class ScreenTest : public MachineTest {
 protected:
  // Every cell gets its own character and attribute, so a misplaced byte shows.
  void Pattern() {
    auto page = machine.memory().TextPage();
    for (size_t i = 0; i < page.size(); i += 2) {
      page[i] = static_cast<uint8_t>(i / 2);
      page[i + 1] = static_cast<uint8_t>(i / 2 * 7 + 3);
    }
  }
};

TEST_F(ScreenTest, ToolkitInitLeavesABlueDesktopAndHiddenCursor) {
  // Filling the page first proves that the blanks and the blue come from ToolkitInit and were not
  // there before.
  Pattern();
  ToolkitInit();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(Char(r, c), ' ');
      ASSERT_EQ(Attr(r, c), 0x17);
    }
  }
  EXPECT_FALSE(machine.video().cursor.visible);
  EXPECT_EQ(machine.video().cursor.startLine, 15);
  EXPECT_EQ(machine.video().cursor.endLine, 16);
  EXPECT_TRUE(machine.mouse().Visible());
}

TEST_F(ScreenTest, PrintAtWithKeepAttributeChangesOnlyCharacters) {
  Pattern();
  const uint8_t before[3] = {Attr(5, 10), Attr(5, 11), Attr(5, 12)};
  PrintAt(5, 10, "abc", kKeepAttribute);
  EXPECT_EQ(Text(5, 10, 3), "abc");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Attr(5, 10 + i), before[i]);
  PrintAt(5, 79, "xyz", 0x4E);  // runs on into the next row, as video memory does
  EXPECT_EQ(Text(5, 79, 2), "xy");
  EXPECT_EQ(Char(6, 1), 'z');
  EXPECT_EQ(Attr(6, 1), 0x4E);
  PrintAt(25, 80, "end", 0x4E);  // nothing lands past the page
  EXPECT_EQ(Char(25, 80), 'e');
  // An empty text must not even colour its first cell, which still has the pattern's 0x71 (cell
  // 162: 162 * 7 + 3 = 1137, low byte 0x71).
  PrintAt(3, 3, "", 0x11);
  EXPECT_NE(Attr(3, 3), 0x11);
}

TEST_F(ScreenTest, AttributeFillsLeaveCharacters) {
  Pattern();
  const uint8_t ch = Char(7, 7);
  SetCellAttribute(7, 7, 0x1234);  // the low byte
  EXPECT_EQ(Attr(7, 7), 0x34);
  EXPECT_EQ(Char(7, 7), ch);
  // The arguments are row, column, width, height: rows 2 to 3 and columns 2 to 4 change, and the
  // loop also looks at the cells around them.
  FillAttribute(2, 2, 3, 2, 0x30);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 5; ++c) {
      const bool inside = r >= 2 && r <= 3 && c >= 2 && c <= 4;
      EXPECT_EQ(Attr(r, c) == 0x30, inside) << r << "," << c;
    }
  }
  const uint8_t a = Attr(10, 10);
  // A width or a height of zero fills nothing; it must not be taken as one cell or wrap to a huge
  // count.
  FillAttribute(10, 10, 0, 5, 0x99);
  FillAttribute(10, 10, 5, 0, 0x99);
  EXPECT_EQ(Attr(10, 10), a);
  FillBox(12, 5, 4, 2, 0xDB, 0x70);
  EXPECT_EQ(Text(13, 5, 4), "\xDB\xDB\xDB\xDB");
  EXPECT_EQ(Attr(13, 8), 0x70);
  EXPECT_NE(Char(13, 9), 0xDB);
}

TEST_F(ScreenTest, SaveAndRestoreAreExactAndTouchNothingOutside) {
  // The last row, the last column and two inner boxes: a slip in the row or column arithmetic at
  // the page's edges would show here.
  struct Case {
    int row, column, width, height;
  } cases[] = {{8, 25, 32, 7}, {25, 1, 80, 1}, {1, 80, 1, 25}, {17, 2, 15, 8}};
  for (const Case& k : cases) {
    Pattern();
    const std::vector<uint8_t> before(machine.memory().TextPage().begin(),
                                      machine.memory().TextPage().end());
    // One cell more than the layout names, and its canaries must survive.
    RegionBuffer buffer(k.width + 1, k.height);
    // A buffer row holds one leading number and then a character and attribute per cell, so a
    // width of 32 uses indexes 0 to 64 and the canaries sit at 65 and 66.
    for (int i = 0; i < buffer.rows(); ++i) {
      buffer.at(i, 2 * k.width + 1) = 0x5555;
      buffer.at(i, 2 * k.width + 2) = 0x5555;
    }
    SaveRegion(k.row, k.column, k.width, k.height, buffer);
    // The leading numbers of the first two rows are the width and the height, which is why a
    // one-row region still needs a second buffer row.
    EXPECT_EQ(buffer.at(0, 0), k.width);
    EXPECT_EQ(buffer.at(1, 0), k.height);  // also for a one-row region
    EXPECT_EQ(buffer.at(0, 1), Char(k.row, k.column));
    EXPECT_EQ(buffer.at(0, 2), Attr(k.row, k.column));
    FillBox(k.row, k.column, k.width, k.height, '#', 0x4F);
    RestoreRegion(k.row, k.column, buffer);
    const auto after = machine.memory().TextPage();
    // The whole page is compared, so a restore that spills outside its box fails as well.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << k.row << "," << k.column;
    for (int i = 0; i < buffer.rows(); ++i) {
      EXPECT_EQ(buffer.at(i, 2 * k.width + 1), 0x5555);
      EXPECT_EQ(buffer.at(i, 2 * k.width + 2), 0x5555);
    }
    if (k.height == 1) {
      EXPECT_EQ(buffer.at(1, 1), 0);  // the second row only holds the height
    }
  }
}

TEST_F(ScreenTest, ARegionLargerThanItsBufferKeepsWhatFits) {
  Pattern();
  RegionBuffer oneRow(4, 1);  // a one-row buffer still holds the height
  SaveRegion(3, 3, 4, 1, oneRow);
  EXPECT_EQ(oneRow.rows(), 2);
  EXPECT_EQ(oneRow.at(1, 0), 1);
  RegionBuffer small(3, 2);  // two rows of three cells
  // The size is cut to 3 by 2 before it is stored, so the restore below redraws rows 3 to 4 and
  // columns 3 to 5 and reads nothing beyond the buffer.
  SaveRegion(3, 3, 10, 6, small);
  EXPECT_EQ(small.at(0, 0), 3);
  EXPECT_EQ(small.at(1, 0), 2);
  FillBox(1, 1, 80, 25, '#', 0x4F);
  RestoreRegion(3, 3, small);
  EXPECT_NE(Char(3, 3), '#');
  EXPECT_NE(Char(4, 5), '#');
  EXPECT_EQ(Char(3, 6), '#');  // beyond the three cells kept
  EXPECT_EQ(Char(5, 3), '#');  // beyond the two rows kept
}

TEST_F(ScreenTest, ConsoleOutputUsesTheConsoleColoursAndScrolls) {
  SetConsoleColours(14, 1);
  ClearScreen();
  // Background 1 in the high four bits and foreground 14 in the low four make 0x1E.
  EXPECT_EQ(Attr(12, 40), 0x1E);
  SetTextCursor({.row = 3, .column = 78});
  ConsolePrint("abcd", false);
  EXPECT_EQ(Text(3, 78, 3), "abc");
  EXPECT_EQ(Char(4, 1), 'd');
  EXPECT_EQ(Attr(4, 1), 0x1E);
  // After the d in row 4, column 1, the cursor is at row 4, column 2, which the machine counts as
  // 3 and 1.
  EXPECT_EQ(machine.video().cursor.row, 3);
  EXPECT_EQ(machine.video().cursor.column, 1);
  SetTextCursor({.row = 25, .column = 1});
  ConsolePrint("last", true);  // the page scrolls up by one row
  EXPECT_EQ(Text(24, 1, 4), "last");
  // The d printed in row 4 has moved up to row 3 with the rest of the page.
  EXPECT_EQ(Char(3, 1), 'd');
  EXPECT_EQ(machine.video().cursor.row, 24);
  EXPECT_EQ(machine.video().cursor.column, 0);
}

TEST_F(ScreenTest, CursorChangesKeepWhatIsLeftOut) {
  SetTextCursor({.row = 25, .column = 2, .visible = true, .startLine = 15, .endLine = 16});
  // Fields not named in the call are left as they were, so one scan line can change without moving
  // or hiding the cursor.
  SetTextCursor({.startLine = 1});
  const pc::TextCursor& c = machine.video().cursor;
  EXPECT_EQ(c.row, 24);
  EXPECT_EQ(c.column, 1);
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.startLine, 1);
  EXPECT_EQ(c.endLine, 16);
  SetTextCursor({.visible = false});
  EXPECT_FALSE(c.visible);
  EXPECT_EQ(c.startLine, 1);
}

TEST_F(ScreenTest, KeysComeBackAsOneOrTwoBytes) {
  EXPECT_EQ(ReadKeyNoWait(), "");
  machine.PushKey({13, 0x1C});
  machine.PushKey({0, 72});
  // The prefix 0xE0 has to give the same key as kKeyDel, so callers need no second comparison.
  machine.PushKey({0xE0, 83});  // the grey Del key of an enhanced keyboard
  EXPECT_EQ(ReadKeyNoWait(), "\r");
  EXPECT_EQ(ReadKeyNoWait(), kKeyUp);
  EXPECT_EQ(ReadKeyNoWait(), kKeyDel);
  EXPECT_EQ(ReadKeyNoWait(), "");
  // The port still reads as released although an Enter went through the queue above: PushKey does
  // not touch it, and SetPort60 does.
  EXPECT_EQ(ReadKeyboardPort(), kPortEnterReleased);
  machine.SetPort60(0x1C);
  EXPECT_EQ(ReadKeyboardPort(), kPortEnterPressed);
}

}  // namespace
