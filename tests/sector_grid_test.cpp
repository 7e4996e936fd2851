// The sector grid on the headless host: its layout, the cursor and thumb, byte edits,
// cursor walks, and the actions it hands back.

#include "app/viewer/sector_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "app/labels.h"
#include "fixture.h"
#include "txtmode/screen.h"

namespace {

using app::ViewerState;
using namespace std::string_literals;
using testing_support::MachineTest;
namespace action = app::grid_action;

// Byte i of the sector is i, so every code 0..255 appears twice.
std::string CountingSector() {
  std::string s(512, '\0');
  // The cast keeps the low eight bits, so offset 300 holds 44. A character on the screen thus
  // tells which offset it came from, modulo 256.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i);
  return s;
}

// Shared setup for the grid tests. Each test puts the view state in place, queues input on the
// host, runs the grid and then reads the screen and the state. The state comes from
// app::CurrentViewerState() and not from the fixture, so a loop over cases has to set again
// whatever it depends on.
class SectorGridTest : public MachineTest {
 protected:
  SectorGridTest() { txtmode::ToolkitInit(); }
  ViewerState& State() { return app::CurrentViewerState(); }
  // Runs the grid over buffer: the action it returned, or nothing when the script ran out.
  std::optional<int16_t> Grid(std::string& buffer) {
    // Stays empty when the script runs out while the grid is still waiting for input. The tests
    // use that to tell "still open" from "returned an action".
    std::optional<int16_t> result;
    Run([&] { result = app::SectorGrid(4, 6, 19, buffer); });
    return result;
  }
  // Rows run from 0 to 18 and columns from 1 to 47. Byte b of a row has its high digit in column
  // 3b + 1 and its low digit in 3b + 2, and multiples of 3 are the blanks between pairs. Column 17
  // is thus the low digit of byte 5. The offset under the cursor is top + 16 * row + b.
  void Place(float top, int row, int column) {
    State().topOffset = top;
    State().cursorRow = static_cast<int16_t>(row);
    State().cursorColumn = static_cast<int16_t>(column);
  }
  std::string Offsets(int row) const { return Text(4 + row, 1, 4); }
  // Gives 0 when no row has the thumb's colour and -1 when more than one has, so a stale thumb
  // left behind fails the comparison too. The arrow rows 4 and 22 are included to catch a thumb
  // drawn over them.
  int ThumbRow() const {
    int found = 0;
    for (int r = 4; r <= 22; ++r) {
      if (Attr(r, 70) == 0x03) found = found == 0 ? r : -1;
    }
    return found;
  }
  std::string buffer = CountingSector();
};

// The view shows 19 rows of 16 bytes, 304 in all, so 208 is the largest top that still fills it:
// 208 + 304 = 512. The last row starts 288 after the top, which gives 496 (1F0h) there.
TEST_F(SectorGridTest, LayoutInBothAddressModesAndRadices) {
  struct Case {
    const char* name;
    int16_t radix, mode;
    float top;
    const char* ruler;
    const char* firstOffset;
    const char* lastOffset;
    const char* lbaText;
  } cases[] = {
      {"LBA decimal at 0", 0, 0, 0, "00 01 02 03 04 05 06 07 08 09 10 11", "   0", " 288", "4660"},
      {"LBA hex at 208", 1, 0, 208, "00 01 02 03 04 05 06 07 08 09 0A 0B", "  D0", " 1F0", "1234"},
      {"CHS decimal at 208", 0, 1, 208, "00 01 02 03 04 05 06 07 08 09 10 11", " 208", " 496", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    txtmode::ToolkitInit();
    // Must come after ToolkitInit and before the grid runs. In CHS mode the text has to survive
    // the drawing, and in LBA mode the sector number replaces it.
    txtmode::PrintAt(24, 64, "keep", 0x20);  // what the viewer last wrote in CHS mode
    State() = ViewerState{};
    State().radix = k.radix;
    State().addressMode = k.mode;
    State().topOffset = k.top;
    State().currentLba = 4660;
    EXPECT_FALSE(Grid(buffer).has_value());
    EXPECT_EQ(Text(2, 6, 35), k.ruler);
    EXPECT_EQ(Attr(2, 6), 0x13);
    EXPECT_EQ(Offsets(0), k.firstOffset);
    EXPECT_EQ(Offsets(18), k.lastOffset);
    EXPECT_EQ(Attr(4, 1), 0x13);
    // The last row: its 16 pairs and 16 characters, raw codes in block 1.
    const int last = static_cast<int>(k.top) + 288;
    for (int b = 0; b < 16; ++b) {
      // Wraps as the buffer does: with the top at 0 the last row starts at 288, which is stored as
      // 32 and shown as "20".
      const auto value = static_cast<uint8_t>(last + b);
      static constexpr char kHex[] = "0123456789ABCDEF";
      EXPECT_EQ(Text(22, 6 + 3 * b, 2), std::string({kHex[value >> 4], kHex[value & 15]}));
      EXPECT_EQ(Char(22, 54 + b), value);
    }
    EXPECT_EQ(Attr(22, 6), 0x17);
    EXPECT_EQ(Attr(22, 54), 0x12);
    // Frame, scroll bar and offset label.
    EXPECT_EQ(Char(3, 5), 0xDA);
    EXPECT_EQ(Char(23, 70), 0xD9);
    EXPECT_EQ(Char(4, 70), 24);
    EXPECT_EQ(Char(22, 70), 25);
    EXPECT_EQ(Attr(4, 70), 0x79);
    EXPECT_EQ(Text(3, 56, 9), " Offset =");
    EXPECT_EQ(Text(24, 2, 3), std::string(app::labels::kHeadField.chinese()));
    EXPECT_EQ(Text(24, 16, 3), std::string(app::labels::kCylinderField.chinese()));
    EXPECT_EQ(Text(20, 73, 5), std::string(k.radix == 1 ? app::labels::kToDecimalButton
                                                        : app::labels::kToHexButton));
    EXPECT_EQ(Text(22, 73, 6), std::string(app::labels::kSaveButton.chinese()));
    if (k.mode == 0) {
      EXPECT_EQ(Text(24, 56, 8), std::string(app::labels::kLbaSectorLabel.chinese()));
      // The number is padded to 14 columns, so that the planted "keep" or a longer earlier number
      // leaves nothing behind.
      EXPECT_EQ(Text(24, 64, 14), k.lbaText + std::string(14 - std::string(k.lbaText).size(), ' '));
      EXPECT_EQ(Text(18, 73, 5), std::string(app::labels::kToChsButton));
      // These rows hold the head, cylinder and sector step buttons in CHS mode. In LBA mode they
      // must be blank.
      for (int r = 12; r <= 17; ++r) {
        EXPECT_EQ(Text(r, 73, 8), std::string(8, ' ')) << r;
        EXPECT_EQ(Attr(r, 80), 0x17) << r;
      }
    } else {
      // "CHS" over the LBA label of the last LBA screen; the sector value is the viewer's.
      EXPECT_EQ(Text(24, 56, 3), "CHS");
      EXPECT_EQ(Text(24, 64, 4), "keep");
      EXPECT_EQ(Text(18, 73, 5), std::string(app::labels::kToLbaButton));
      EXPECT_EQ(Text(12, 73, 6), std::string(app::labels::kHeadStepButton.chinese()));
      EXPECT_EQ(Text(14, 73, 6), std::string(app::labels::kCylinderStepButton.chinese()));
      EXPECT_EQ(Text(16, 73, 6), std::string(app::labels::kSectorStepButton.chinese()));
      EXPECT_EQ(State().stepUnit, app::kStepSector);
    }
    EXPECT_EQ(Text(24, 46, 7), std::string(app::labels::kNextMark.chinese()) + "\xDE\x9E\xDF\x9F");
    EXPECT_EQ(Text(24, 36, 7),
              std::string(app::labels::kPreviousMark.chinese()) + "\xDE\x9E\xDF\x9F");
  }
}

// The column counts in thirds of a byte, so the last digit stands at 208 + 288 + 47 / 3 = 511.67.
// The field shows the whole part, 511. The thumb would move 18 / 512 * 511.67 = 17.99 rows, which
// reaches the arrow on row 22, so it is held at 21.
TEST_F(SectorGridTest, OffsetFieldCursorAndThumb) {
  struct Case {
    float top;
    int row, column;
    int16_t radix;
    const char* field;  // from column 65
    int thumb;
  } cases[] = {
      // The low digit of byte 5 in row 2 at 16: offset 53.67, thumb 18 / 512 * 53.67 = 1.89.
      {16, 2, 17, 0, " 53  ", 6},    {16, 2, 17, 1, "35   ", 6},
      {0, 0, 1, 0, " 0   ", 5},       // never on the up arrow
      {208, 18, 47, 0, " 511 ", 21},  // never on the down arrow
      {208, 18, 47, 1, "1FF  ", 21},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    Place(k.top, k.row, k.column);
    State().radix = k.radix;
    host.Type("x");  // a key of no effect of its own: the position is shown afresh
    EXPECT_FALSE(Grid(buffer).has_value());
    EXPECT_EQ(Text(3, 65, 5), k.field);
    EXPECT_EQ(ThumbRow(), k.thumb);
    // The machine's cursor counts from 0 while Text, Char and Attr count from 1. Grid row 0 is
    // screen row 4, hence 3 here, and grid column 1 is screen column 6, hence 4 + 1 = 5.
    EXPECT_EQ(machine.video().cursor.row, 3 + k.row);
    EXPECT_EQ(machine.video().cursor.column, 4 + k.column);
    EXPECT_TRUE(machine.video().cursor.visible);
  }
}

// A digit replaces one half of the byte and keeps the other: A on the high digit of 05h gives A5h,
// on the low digit 0Ah. The cursor then moves to the next digit, from column 4 to 5, or from 5
// over the blank to 7.
TEST_F(SectorGridTest, HexDigitsEditTheByteUnderTheCursor) {
  struct Case {
    uint8_t before;
    int column;  // of byte 1 on row 0: 4 high, 5 low
    const char* typed;
    uint8_t after;
    int columnAfter;
  } cases[] = {
      {0x05, 4, "A", 0xA5, 5}, {0x05, 5, "A", 0x0A, 7}, {0x3C, 5, "7", 0x37, 7},
      {0x05, 4, "a", 0xA5, 5}, {0x3C, 4, "f", 0xFC, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    std::string sector(512, '\0');
    sector[1] = static_cast<char>(k.before);
    Place(0, 0, k.column);
    host.Type(k.typed);
    EXPECT_FALSE(Grid(sector).has_value());
    EXPECT_EQ(static_cast<uint8_t>(sector[1]), k.after);
    // The typed digit in the console's colours, the new character in light grey.
    EXPECT_EQ(Char(4, 5 + k.column), static_cast<uint8_t>(std::toupper(k.typed[0])));
    EXPECT_EQ(Attr(4, 5 + k.column), 0x07);
    EXPECT_EQ(Char(4, 55), k.after);
    EXPECT_EQ(Attr(4, 55), 0x07);
    EXPECT_EQ(State().cursorColumn, k.columnAfter);
    // The sector started as zeros and each expected byte is nonzero, so 511 remaining zeros prove
    // that no other byte was written.
    EXPECT_EQ(std::count(sector.begin(), sector.end(), '\0'), 511);
  }
}

// In the keys, a zero byte announces that the next one is an extended scan code. Those literals
// need the s suffix, since a plain C string would end at the zero. At the ends of the sector the
// cursor wraps within its row: Right past 511 goes to column 1 of row 18, and Left at 0 goes to
// column 47 of row 0.
TEST_F(SectorGridTest, CursorWalksAndScrolling) {
  struct Case {
    const char* name;
    float top;
    int row, column;
    std::string keys;
    float topAfter;
    int rowAfter, columnAfter;
  } cases[] = {
      {"Right past offset 511", 208, 18, 47, "\0M"s, 208, 18, 1},
      {"a digit on offset 511", 208, 18, 47, "1", 208, 18, 1},
      {"Left at offset 0", 0, 0, 1, "\0K"s, 0, 0, 47},
      {"Left over a blank", 0, 0, 4, "\0K"s, 0, 0, 2},
      {"Up on row 0 at 16", 16, 0, 7, "\0H"s, 0, 0, 7},
      {"Down on row 18 at 0", 0, 18, 7, "\0P"s, 16, 18, 7},
      {"a digit after byte 15 on row 18", 0, 18, 47, "2", 16, 18, 1},
      {"PgDn at 0", 0, 5, 8, "\0Q"s, 208, 5, 8},
      {"PgDn at 176", 176, 5, 8, "\0Q"s, 208, 5, 8},
      {"PgUp at 16", 16, 5, 8, "\0I"s, 0, 5, 8},
      {"PgUp at 208", 208, 5, 8, "\0I"s, 0, 5, 8},
      {"Esc, Tab: no effect", 16, 5, 8, "\x1b\t", 16, 5, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Built anew for each case, because the cases that type a digit change a byte.
    std::string sector = CountingSector();
    Place(k.top, k.row, k.column);
    for (size_t i = 0; i < k.keys.size(); ++i) {
      if (k.keys[i] == '\0') {
        // The increment takes the scan code along with its zero byte, so the loop does not type it
        // as a character as well.
        host.Extended(static_cast<uint8_t>(k.keys[++i]));
      } else {
        host.Type(k.keys.substr(i, 1));
      }
    }
    EXPECT_FALSE(Grid(sector).has_value());
    EXPECT_EQ(State().topOffset, k.topAfter);
    EXPECT_EQ(State().cursorRow, k.rowAfter);
    EXPECT_EQ(State().cursorColumn, k.columnAfter);
    // The rows show the view as it now stands.
    EXPECT_EQ(Char(4, 54), static_cast<uint8_t>(k.topAfter));
  }
}

// PgDn (scan 81) at 176 still scrolls to 208, as the walks above show, but from 192 on it leaves
// for the next sector. PgUp (73) leaves only at 0. The grid does not touch the top offset on the
// way out, so setting it for the new sector falls to the caller.
TEST_F(SectorGridTest, PagingAtTheEndsOfTheSectorEndsTheGrid) {
  struct Case {
    float top;
    uint8_t scan;
    int16_t action;
  } cases[] = {
      {192, 81, action::kNext},
      {208, 81, action::kNext},
      {0, 73, action::kPreviousFromTop},
  };
  for (const Case& k : cases) {
    Place(k.top, 3, 4);
    host.Extended(k.scan);
    EXPECT_EQ(Grid(buffer), k.action) << k.top;
    EXPECT_EQ(State().topOffset, k.top);
  }
}

TEST_F(SectorGridTest, EnterEndsTheGridOnlyOnceReleased) {
  bool stillRunning = false;
  // The check is reached only if the grid is still taking input while Enter is down. Had it
  // returned on the press, stillRunning would stay false.
  host.KeyDown({13, 0x1C}).Wait(500).Check([&](pc::Machine&) { stillRunning = true; });
  host.KeyUp({13, 0x1C});
  EXPECT_EQ(Grid(buffer), action::kNext);
  EXPECT_TRUE(stillRunning);
}

// A screen position becomes a cursor position by taking 4 from the row and 5 from the column.
// Column 8 gives 3, a blank, so the cursor goes on to 4. Column 53 gives 48, past the last digit,
// so it goes to column 1 of the next row.
TEST_F(SectorGridTest, ClicksPlaceTheCursorOnTheNextDigit) {
  struct Case {
    int row, column;  // on the screen
    int cursorRow, cursorColumn;
  } cases[] = {
      {6, 10, 2, 5},  // on a low digit
      {6, 8, 2, 4},   // the blank between pairs: the next byte's high digit
      {6, 53, 3, 1},  // the blank after the last pair: byte 0 of the next row
  };
  for (const Case& k : cases) {
    Place(0, 0, 1);
    host.MoveTo(k.row, k.column).Press().Release();
    EXPECT_FALSE(Grid(buffer).has_value());
    EXPECT_EQ(State().cursorRow, k.cursorRow) << k.column;
    EXPECT_EQ(State().cursorColumn, k.cursorColumn) << k.column;
  }
}

TEST_F(SectorGridTest, ScrollArrowsScrollTwoRowsAPress) {
  Place(64, 0, 1);
  float afterDown = 0;
  // Two rows are 32 bytes, so 64 becomes 96. The value is taken inside the script because the
  // press on the up arrow brings it back to 64 before the grid stops.
  host.MoveTo(22, 70).Press().Release().Check([&](pc::Machine&) { afterDown = State().topOffset; });
  host.MoveTo(4, 70).Press().Release();
  EXPECT_FALSE(Grid(buffer).has_value());
  EXPECT_EQ(afterDown, 96);
  EXPECT_EQ(State().topOffset, 64);
  EXPECT_EQ(Char(4, 54), 64);
}

TEST_F(SectorGridTest, ButtonsFieldsAndZonesHandBackTheirActions) {
  struct Case {
    int row, column;
    int16_t mode;
    int16_t action;
  } cases[] = {
      {25, 3, 0, action::kMenu},
      {24, 47, 0, action::kNext},
      {24, 37, 0, action::kPrevious},
      {18, 74, 0, action::kToggleAddressMode},
      {20, 74, 0, action::kToggleRadix},
      {22, 74, 0, action::kSave},
      {24, 70, 0, action::kSectorField},
      {24, 6, 0, action::kHeadField},
      {24, 20, 1, action::kCylinderField},
      // A press anywhere on the title row, ending once it is released.
      {1, 40, 0, action::kMenu},
  };
  for (const Case& k : cases) {
    State().addressMode = k.mode;
    host.Click(k.row, k.column);
    EXPECT_EQ(Grid(buffer), k.action) << k.row << "," << k.column;
  }
}

// The same fields act differently when the press began elsewhere. A click in the sector field on
// row 24 asks to edit it, but a button pressed in the grid and released at column 66 steps to the
// next sector, and at column 57, on the label, to the previous one.
TEST_F(SectorGridTest, AHeldButtonReleasedOnARow24ZoneStepsTheSector) {
  struct Case {
    int column;
    int16_t action;
  } cases[] = {{66, action::kNext}, {57, action::kPreviousFromTop}};
  for (const Case& k : cases) {
    // Pressed in the grid, held past a poll, released on the zone.
    host.MoveTo(10, 10).Press().MoveTo(24, k.column).Release();
    EXPECT_EQ(Grid(buffer), k.action) << k.column;
  }
}

TEST_F(SectorGridTest, StepUnitButtonsRelabelNextAndPrevious) {
  // The step buttons are drawn in CHS mode only, so the clicks below need it. Each check samples
  // one of the two marks right after its click, before the next click changes the unit.
  State().addressMode = app::kAddressChs;
  std::string afterHead, afterCylinder;
  host.Click(12, 74).Check([&](pc::Machine&) { afterHead = Text(24, 46, 7); });
  host.Click(14, 74).Check([&](pc::Machine&) { afterCylinder = Text(24, 36, 7); });
  EXPECT_FALSE(Grid(buffer).has_value());
  EXPECT_EQ(afterHead, std::string(app::labels::kNextMark.chinese()) +
                           std::string(app::labels::kUnitHead.chinese()));
  EXPECT_EQ(afterCylinder, std::string(app::labels::kPreviousMark.chinese()) +
                               std::string(app::labels::kUnitCylinder.chinese()));
  EXPECT_EQ(State().stepUnit, app::kStepCylinder);
}

}  // namespace
