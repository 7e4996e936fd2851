/*
 * Plays scripted keys into LineEdit and compares the text it returns, the cells it drew and the
 * place it left the cursor. A table of cases covers editing, ignored keys and the sideways
 * scrolling of text longer than the field; a separate test looks at the screen while the edit is
 * still running. Keys are queued on the host before Run starts the edit, so the script must be
 * complete by then.
 */
#include "txtmode/line_edit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace {

using testing_support::MachineTest;
using namespace txtmode;

// The field starts at (5, 10).
constexpr int kRow = 5;
constexpr int kColumn = 10;

// What the user types: extended keys as ReadKeyNoWait gives them, anything else as text
// typed key by key ("\r" Enter, "\x1b" Esc, "\b" Backspace).
using Keys = std::vector<std::string>;

Keys Repeat(const std::string& key, int n) {
  return Keys(static_cast<size_t>(n), key);
}
// Takes the left list by value, so the table can join temporaries without changing a shared list.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  int width;
  Keys keys;
  std::string result;
  std::string field;  // the field's cells at the return
  int cursorColumn;   // where the cursor was left
};

// These must stay above kEditCases: objects in one file are initialised in order, and the table
// copies them.
const std::string L = kKeyLeft, R = kKeyRight, Del = kKeyDel;

// A field of width 6 covers columns 10 to 15. Typing 12345678 shows 345678; three Lefts put the
// cursor before the 6, at column 13, and seven put it before the 2, so the window moves to 234567
// with the cursor at 10. Past the window's end the cursor stays on the last cell, 15. EmptyEnter
// keeps its z cells because nothing is drawn before the first key. One literal is split after \xE9
// because a 2 directly behind it would be read as a further hex digit.
const EditCase kEditCases[] = {
    {"InsertInTheMiddleAndDelAtTheEnd", 10, {"12", L, "3", R, Del, "\r"}, "132", "132       ", 13},
    {"BackspaceTwiceLeavesTheCursorAfterTheRest", 6, {"abcde", "\b\b", "\r"}, "abc", "abc   ", 13},
    {"LeftAtTheStartAndRightAtTheEndChangeNothing",
     10,
     {L, "a", R, R, "b", "\r"},
     "ab",
     "ab        ",
     12},
    {"DelAndBackspaceAtTheEdges", 10, {"ab", Del, L, L, "\b", Del, "\r"}, "b", "b         ", 10},
    {"BlankTabDelAndHighCodesAreIgnored",
     10,
     {"1 \t\x7F\xE9"
      "2",
      "!~", "\r"},
     "12!~",
     "12!~      ",
     14},
    {"EmptyEnter", 8, {"\r"}, "", "zzzzzzzz", 10},
    {"EscGivesTheEscCharacter", 10, {"12", "\x1b"}, "\x1b", "12        ", 12},
    {"TypingPastTheWidthShowsTheLastCharacters", 6, {"12345678", "\r"}, "12345678", "345678", 15},
    {"ShorterAgainShowsTheWholeText", 6, {"12345678", "\b\b\b", "\r"}, "12345", "12345 ", 15},
    {"MovingLeftInsideKeepsTheWindow", 6, Keys{"12345678"} + Repeat(L, 3) + Keys{"\r"}, "12345678",
     "345678", 13},
    {"MovingLeftOfTheWindowStartShowsFromTheCursor", 6,
     Keys{"12345678"} + Repeat(L, 7) + Keys{"\r"}, "12345678", "234567", 10},
    {"InsertingInsideKeepsTheWindowAndMovingRightPastItsEnd", 6,
     Keys{"12345678"} + Repeat(L, 4) + Keys{"ab", R, R, "\r"}, "1234ab5678", "34ab56", 15},
    {"InsertingPastTheWindowEndShowsTheTextUpToTheCursor", 6,
     Keys{"12345678"} + Repeat(L, 4) + Keys{"ab", R, R, "c", "\r"}, "1234ab56c78", "4ab56c", 15},
    // An edit left of the window start moves the window to the edited place.
    {"InsertLeftOfTheWindowStaysInView", 6, Keys{"12345678"} + Repeat(L, 7) + Keys{"x", "\r"},
     "1x2345678", "x23456", 11},
    {"DelLeftOfTheWindowStaysInView", 6, Keys{"12345678"} + Repeat(L, 7) + Keys{Del, "\r"},
     "1345678", "345678", 10},
    {"BackspaceAtTheWindowStartStaysInView", 6, Keys{"12345678"} + Repeat(L, 6) + Keys{"\b", "\r"},
     "1345678", "345678", 10},
};

// GoogleTest finds this by argument type and prints the name in a failure instead of the raw bytes
// of the case.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class LineEditTest : public MachineTest, public ::testing::WithParamInterface<EditCase> {
 protected:
  void Feed(const Keys& keys) {
    for (const std::string& k : keys) {
      // An extended key is a NUL followed by its scan code. Such a string must go through
      // Extended, as Type would treat it as two characters.
      if (k.size() == 2 && k[0] == '\0') {
        host.Extended(static_cast<uint8_t>(k[1]));
      } else {
        host.Type(k);
      }
    }
  }
};

TEST_P(LineEditTest, Keys) {
  const EditCase& k = GetParam();
  // One cell wider than the field on both sides, so drawing outside it would wipe out a z.
  FillBox(kRow, kColumn - 1, k.width + 2, 1, 'z', 0x17);
  Feed(k.keys);
  std::string result;
  ASSERT_TRUE(Run([&] { result = LineEdit(kRow, kColumn, k.width, 0x07); }));
  EXPECT_EQ(result, k.result);
  EXPECT_EQ(Text(kRow, kColumn, k.width), k.field);
  // The machine counts rows and columns from 0, LineEdit from 1.
  EXPECT_EQ(machine.video().cursor.row + 1, kRow);
  EXPECT_EQ(machine.video().cursor.column + 1, k.cursorColumn);
  EXPECT_FALSE(machine.video().cursor.visible);
  // Nothing beside the field is touched.
  EXPECT_EQ(Char(kRow, kColumn - 1), 'z');
  // The first cell after the field, which long text or a cursor past the end could reach.
  EXPECT_EQ(Char(kRow, kColumn + k.width), 'z');
  EXPECT_EQ(Attr(kRow, kColumn + k.width), 0x17);
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Scripts, LineEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LineEditFieldTest : public MachineTest {};

// The cursor is shown on the field at once; the field is drawn from the first key on,
// every cell in the field's attribute.
TEST_F(LineEditFieldTest, CursorAndAttribute) {
  FillBox(kRow, kColumn, 8, 1, 'z', 0x17);
  // Starts hidden and with another shape, so the check below proves that LineEdit sets both
  // itself.
  SetTextCursor({.visible = false, .startLine = 1, .endLine = 1});
  host.Check([this](pc::Machine& m) {
        EXPECT_EQ(m.video().cursor, (pc::TextCursor{kRow - 1, kColumn - 1, true, 15, 16}));
        EXPECT_EQ(Text(kRow, kColumn, 8), "zzzzzzzz");
      })
      .Type("7")
      .Check([this](pc::Machine& m) {
        EXPECT_EQ(Text(kRow, kColumn, 8), "7       ");
        // The fill left 0x17 here, so 0x20 in all eight cells shows that the blanks after the 7
        // were drawn too.
        for (int c = kColumn; c < kColumn + 8; ++c) EXPECT_EQ(Attr(kRow, c), 0x20) << c;
        EXPECT_EQ(m.video().cursor.column + 1, kColumn + 1);
        EXPECT_TRUE(m.video().cursor.visible);
      })
      .Type("\r");
  std::string result;
  ASSERT_TRUE(Run([&] { result = LineEdit(kRow, kColumn, 8, 0x20); }));
  EXPECT_EQ(result, "7");
}

}  // namespace
