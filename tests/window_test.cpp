/*
 * Draws windows and buttons into a machine's text page and compares the resulting cells with small
 * pictures, one set of strings for the characters and one for the attributes. The drawing tests
 * repaint the desktop before each case, so nothing from an earlier one shows through. The click
 * tests queue mouse actions on the headless host first, then run an endless polling loop that ends
 * when the script is used up, and count how often the button reports a click. Checks queued inside
 * a script look at the screen in mid-press, and a last comparison after the run shows what the
 * button was left as.
 */
#include "txtmode/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/labels.h"
#include "txtmode/screen.h"

namespace {

using testing_support::MachineTest;
using namespace txtmode;

// Pictures of cells: one letter a character, one letter an attribute.
uint8_t CharFor(char symbol) {
  // Letters without a case stand for themselves, so 'x' and the space are compared literally. The
  // letters a to d, L and R are taken and cannot be used as plain text in a picture.
  switch (symbol) {
    case 'a':
      return 0xDA;  // ┌
    case 'b':
      return 0xBF;  // ┐
    case 'c':
      return 0xC0;  // └
    case 'd':
      return 0xD9;  // ┘
    case '-':
      return 0xC4;
    case '|':
      return 0xB3;
    case '#':
      return 0xDB;  // █
    case '_':
      return 0xDC;  // ▄
    case '^':
      return 0xDF;  // ▀
    case ']':
      return 0xDD;  // ▌
    case 'L':
      // The same byte as the corner 'c': the two letters differ for the reader of a picture, not
      // for the comparison.
      return 0xC0;  // left half of 是 (block 0)
    case 'R':
      return 0x80;  // its right half
    default:
      return static_cast<uint8_t>(symbol);
  }
}

// A separate alphabet from CharFor's: 'c' is a corner there and button text here. The high digit
// is the background and the low one the foreground. An attribute shadow moves the old background
// to the foreground on black (0x17 gives 0x01, 0x4E gives 0x04), while a block shadow keeps the
// background under black (0x4E gives 0x40).
uint8_t AttrFor(char symbol) {
  switch (symbol) {
    case '.':
      return 0x17;  // desktop
    case 'w':
      return 0x70;  // window fill, dark line
    case 'W':
      return 0x75;  // light line
    case 's':
      return 0x01;  // attribute shadow on the desktop
    case 'k':
      return 0x10;  // black on blue
    case 'b':
      return 0x11;  // blue blank
    case 'g':
      return 0x77;  // grey blank
    case 'c':
      return 0x3C;  // button text on grey
    case 'C':
      return 0x7C;  // button text elsewhere
    case 'f':
      return 0x3A;  // focused button text on cyan
    case 'F':
      return 0x7A;  // focused button text on grey
    case 'r':
      return 0x4E;  // a red cell
    case 'R':
      return 0x04;  // its attribute shadow
    case 'K':
      return 0x40;  // its block shadow
    default:
      // A mistyped letter is reported but does not end the test; the cell is then compared with 0.
      ADD_FAILURE() << "no attribute for " << symbol;
      return 0;
  }
}

// Compares the cells from (top, left) on with the two pictures.
void ExpectPicture(const pc::Machine& m, int top, int left, const std::vector<std::string>& chars,
                   const std::vector<std::string>& attrs) {
  // Rows and columns count from 1 and a row takes 160 bytes, two a cell. The cell (11, 33) is at
  // 10 * 160 + 32 * 2 = 1664, with its attribute at 1665.
  const auto page = m.memory().TextPage();
  for (size_t i = 0; i < chars.size(); ++i) {
    // The sizes come from chars alone, so attrs must have at least as many rows and as many
    // letters in each.
    for (size_t j = 0; j < chars[i].size(); ++j) {
      const int r = top + static_cast<int>(i), c = left + static_cast<int>(j);
      const size_t o = static_cast<size_t>((r - 1) * 160 + (c - 1) * 2);
      EXPECT_EQ(page[o], CharFor(chars[i][j])) << "character at " << r << "," << c;
      EXPECT_EQ(page[o + 1], AttrFor(attrs[i][j])) << "attribute at " << r << "," << c;
    }
  }
}

// Covers the whole screen with the attribute that pictures show as '.'.
void Desktop(char c) {
  FillBox(1, 1, 80, 25, c, 0x17);
}

class WindowTest : public MachineTest {};

// A 6 x 4 window at (3, 4) on a desktop of 'x' cells; the pictures cover rows 2..8 and
// columns 3..12, so the shadow's two columns (10, 11) and row 7 and a cell beyond show.
TEST_F(WindowTest, EveryStyleOnTheDesktop) {
  // Both pictures are seven strings of ten letters. Their first cell is (2, 3), so the window's
  // corner (3, 4) is at index 1 of string 1, and its columns 4..9 are the indices 1..6.
  struct Case {
    const char* name;
    int style;
    bool redCorner;  // the cell right of the top-right corner is red
    std::vector<std::string> chars, attrs;
  };
  const std::vector<std::string> plain(7, "xxxxxxxxxx");
  const std::vector<std::string> desktop(7, "..........");
  const std::vector<std::string> filled = {"xxxxxxxxxx", "x      xxx", "x      xxx", "x      xxx",
                                           "x      xxx", "xxxxxxxxxx", "xxxxxxxxxx"};
  const std::vector<std::string> framed = {"xxxxxxxxxx", "xa----bxxx", "x|    |xxx", "x|    |xxx",
                                           "xc----dxxx", "xxxxxxxxxx", "xxxxxxxxxx"};
  // Raised and sunken frames are opposites: raised has its light line on the top and left, sunken
  // on the bottom and right, and the top-right and bottom-left corners swap too. An attribute
  // shadow is two columns wide at the right, a block shadow one column, with half blocks at its
  // top and along its bottom.
  const Case cases[] = {
      {"fill",
       0,
       false,
       filled,
       {"..........", ".wwwwww...", ".wwwwww...", ".wwwwww...", ".wwwwww...", "..........",
        ".........."}},
      {"attribute shadow keeps the characters",
       1,
       false,
       plain,
       {"..........", "..........", ".......ss.", ".......ss.", ".......ss.", "..sssssss.",
        ".........."}},
      {"border only keeps the attributes",
       2,
       false,
       {"xxxxxxxxxx", "xa----bxxx", "x|xxxx|xxx", "x|xxxx|xxx", "xc----dxxx", "xxxxxxxxxx",
        "xxxxxxxxxx"},
       desktop},
      {"block shadow",
       3,
       false,
       {"xxxxxxxxxx", "xxxxxxx_xx", "xxxxxxx#xx", "xxxxxxx#xx", "xxxxxxx#xx", "xx^^^^^^xx",
        "xxxxxxxxxx"},
       {"..........", ".......k..", ".......k..", ".......k..", ".......k..", "..kkkkkk..",
        ".........."}},
      {"raised",
       20,
       false,
       framed,
       {"..........", ".WWWWWw...", ".Wwwwwwss.", ".Wwwwwwss.", ".Wwwwwwss.", "..sssssss.",
        ".........."}},
      {"raised, the second code",
       40,
       false,
       framed,
       {"..........", ".WWWWWw...", ".Wwwwwwss.", ".Wwwwwwss.", ".Wwwwwwss.", "..sssssss.",
        ".........."}},
      {"flat",
       30,
       false,
       framed,
       {"..........", ".wwwwww...", ".wwwwwwss.", ".wwwwwwss.", ".wwwwwwss.", "..sssssss.",
        ".........."}},
      {"sunken",
       47,
       false,
       {"xxxxxxxxxx", "xa----b_xx", "x|    |#xx", "x|    |#xx", "xc----d#xx", "xx^^^^^^xx",
        "xxxxxxxxxx"},
       {"..........", ".wwwwwWk..", ".wwwwwWk..", ".wwwwwWk..", ".wWWWWWk..", "..kkkkkk..",
        ".........."}},
      {"flat, shadow coloured by the cell right of the corner",
       30,
       true,
       framed,
       {"..........", ".wwwwwwr..", ".wwwwwwRR.", ".wwwwwwRR.", ".wwwwwwRR.", "..RRRRRRR.",
        ".........."}},
      {"sunken, shadow coloured by the cell right of the corner",
       47,
       true,
       {"xxxxxxxxxx", "xa----b_xx", "x|    |#xx", "x|    |#xx", "xc----d#xx", "xx^^^^^^xx",
        "xxxxxxxxxx"},
       {"..........", ".wwwwwWK..", ".wwwwwWK..", ".wwwwwWK..", ".wWWWWWK..", "..KKKKKK..",
        ".........."}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Desktop('x');
    // This has to come after the desktop, which would erase it, and before the window, which takes
    // its shadow's colour from here. One red cell at (3, 10) recolours the whole shadow, even the
    // part in row 7, far from it.
    if (k.redCorner) SetCellAttribute(3, 10, 0x4E);
    DrawWindow(3, 4, 6, 4, k.style);
    ExpectPicture(machine, 2, 3, k.chars, k.attrs);
  }
}

// " 是 " at (11, 34); the pictures cover rows 11..12, columns 33..39.
TEST_F(WindowTest, EveryButtonStyleOnGreyAndOnTheDesktop) {
  struct Case {
    const char* name;
    bool onGrey;
    // What is already on the screen matters: style 2 gives 0x3A and keeps the half blocks over a
    // raised button, but gives 0x7A and no shadow on bare grey.
    std::optional<int> before;  // a style drawn first
    int style;
    std::vector<std::string> chars, attrs;
    pc::TextCursor cursor;  // from (1, 1), hidden, lines 15..16
  };
  // The machine's cursor counts from 0, so (1, 1) is {0, 0} here and a button at (11, 34) puts it
  // at {10, 33}.
  const pc::TextCursor untouched{0, 0, false, 15, 16};
  // The text fills four cells, columns 34..37, which are the indices 1..4. Pressed, it moves one
  // to the right, to 35..38, over the shadow's cell, and column 34 becomes a blank.
  const Case cases[] = {
      {"raised on grey", true, {}, 0, {"  LR _ ", "  ^^^^ "}, {"wccccww", "wwwwwww"}, untouched},
      {"pressed on grey", true, 0, 1, {"   LR  ", "       "}, {"wgccccw", "wwggggw"}, untouched},
      {"released again on grey",
       true,
       1,
       0,
       {"  LR _ ", "  ^^^^ "},
       {"wccccww", "wwwwwww"},
       untouched},
      {"focused over the raised form",
       true,
       0,
       2,
       {"  LR _ ", "  ^^^^ "},
       {"wffffww", "wwwwwww"},
       {10, 33, true, 15, 16}},
      {"focused on bare grey",
       true,
       {},
       2,
       {"  LR   ", "       "},
       {"wFFFFww", "wwwwwww"},
       {10, 33, true, 15, 16}},
      {"flat on grey", true, {}, 20, {"  LR ] ", "       "}, {"wccccww", "wwwwwww"}, untouched},
      {"flat pressed on grey",
       true,
       20,
       21,
       {"   LR  ", "       "},
       {"wgccccw", "wwwwwww"},
       untouched},
      {"zone moves only the cursor",
       true,
       {},
       40,
       {"       ", "       "},
       {"wwwwwww", "wwwwwww"},
       {10, 33, false, 1, 1}},
      {"zone pressed draws nothing",
       true,
       {},
       41,
       {"       ", "       "},
       {"wwwwwww", "wwwwwww"},
       untouched},
      {"raised on the desktop",
       false,
       {},
       0,
       {"x LR _x", "xx^^^^x"},
       {".CCCCk.", "..kkkk."},
       untouched},
      {"pressed on the desktop",
       false,
       0,
       1,
       {"x  LR x", "xx    x"},
       {".bCCCC.", "..bbbb."},
       untouched},
      {"flat on the desktop",
       false,
       {},
       20,
       {"x LR ]x", "xxxxxxx"},
       {".CCCCk.", "......."},
       untouched},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Desktop('x');
    // The window covers rows 10..13 and columns 30..45, so the whole picture lies on grey.
    if (k.onGrey) DrawWindow(10, 30, 16, 4, 0);
    // The machine is shared by the cases, so a cursor moved by one must be put back before the
    // next draws.
    SetTextCursor({.row = 1, .column = 1, .visible = false, .startLine = 15, .endLine = 16});
    if (k.before) DrawButton(11, 34, labels::kYesButton.chinese(), *k.before);
    DrawButton(11, 34, labels::kYesButton.chinese(), k.style);
    ExpectPicture(machine, 11, 33, k.chars, k.attrs);
    EXPECT_EQ(machine.video().cursor, k.cursor);
  }
}

// The button " 是 " at (11, 34) on a grey window; pictures of rows 11..12, columns 33..39.
const std::vector<std::string> kRaisedChars = {"  LR _ ", "  ^^^^ "};
const std::vector<std::string> kRaisedAttrs = {"wccccww", "wwwwwww"};
const std::vector<std::string> kPressedChars = {"   LR  ", "       "};
// The four 'g' cells in row 12 are where the raised button's shadow was, blanked by the press. A
// flat button has no such row to blank.
const std::vector<std::string> kPressedAttrs = {"wgccccw", "wwggggw"};

// The pictures are captured by value because the check runs later, when the script is played, and
// the arguments of this call are gone by then.
std::function<void(pc::Machine&)> Looks(std::vector<std::string> chars,
                                        std::vector<std::string> attrs) {
  return [chars, attrs](pc::Machine& m) { ExpectPicture(m, 11, 33, chars, attrs); };
}

struct ClickCase {
  // Also the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::function<void(host::headless::HeadlessHost&)> script;
  int clicks;
};

const ClickCase kClickCases[] = {
    {"PressAndReleaseOnItPressedWhileHeld",
     [](auto& h) { h.MoveTo(11, 37).Press().Check(Looks(kPressedChars, kPressedAttrs)).Release(); },
     1},
    {"FirstCellCounts", [](auto& h) { h.MoveTo(11, 34).Press().Release(); }, 1},
    {"MovingOffWhileHeldCancels",
     [](auto& h) {
       // Column 38 is one past the button's last cell. The button is expected to rise at once,
       // with the mouse button still down.
       h.MoveTo(11, 35).Press().MoveTo(11, 38).Check(Looks(kRaisedChars, kRaisedAttrs)).Release();
     },
     0},
    {"BackOnWhileHeldTheNextPollStartsOver",
     [](auto& h) {
       // Row 12 is off the button although its shadow is drawn there. Coming back presses it
       // again, and the release then counts.
       h.MoveTo(11, 35)
           .Press()
           .MoveTo(12, 35)
           .MoveTo(11, 36)
           .Check(Looks(kPressedChars, kPressedAttrs))
           .Release();
     },
     1},
    {"RightButtonDoesNotPressIt",
     [](auto& h) { h.MoveTo(11, 35).Press(1).Check(Looks(kRaisedChars, kRaisedAttrs)).Release(1); },
     0},
    {"BothButtonsDoNotPressIt",
     [](auto& h) {
       // The right button goes down first, so the left one is pressed while the other is already
       // held.
       h.MoveTo(11, 35)
           .Press(1)
           .Press(0)
           .Check(Looks(kRaisedChars, kRaisedAttrs))
           .Release(0)
           .Release(1);
     },
     0},
    {"PressBesideIt", [](auto& h) { h.MoveTo(11, 33).Press().Release(); }, 0},
    {"ReleaseElsewhereFirstDoesNotSpoilTheNext",
     [](auto& h) { h.Click(5, 5).Click(11, 35).Click(11, 36); }, 2},
};

// Googletest finds this by the argument's namespace, so it must stay beside ClickCase; without it
// a failure would print the parameter as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.name;
}

class ButtonClickTest : public MachineTest, public ::testing::WithParamInterface<ClickCase> {
 protected:
  // Polls the button as a dialog does, counting clicks, until the script is used up.
  int Clicks(int kind) {
    // The loop has no exit of its own: Run stops it from inside a poll and returns false, and the
    // count survives because it is captured by reference.
    int clicks = 0;
    EXPECT_FALSE(Run([&] {
      // The style at rest is ten times the kind that ButtonClicked takes: kind 0 is drawn as style
      // 0, kind 2 as style 20.
      DrawButton(11, 34, labels::kYesButton.chinese(), 10 * kind);
      for (;;) {
        if (ButtonClicked(11, 34, labels::kYesButton.chinese(), kind)) ++clicks;
      }
    }));
    return clicks;
  }
  void GreyWindow() {
    Desktop('x');
    DrawWindow(10, 30, 16, 4, 0);
  }
};

TEST_P(ButtonClickTest, RaisedButton) {
  GreyWindow();
  // The script only queues the actions; they are played while Clicks polls. Whatever the script
  // did, the button must end raised.
  GetParam().script(host);
  EXPECT_EQ(Clicks(0), GetParam().clicks);
  ExpectPicture(machine, 11, 33, kRaisedChars, kRaisedAttrs);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ButtonClickTest, ::testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop that polls much else between two looks at its button (keys, other controls) may
// not see the button down at all: the press and its release both come between the looks.
TEST_F(WindowTest, AClickBetweenTwoLooksAtTheButtonCounts) {
  Desktop('x');
  DrawWindow(10, 30, 16, 4, 0);
  // Of the three clicks just the first is on the button: column 33 is one cell to its left and (5,
  // 5) is far away. The moves over it without a press must not count either.
  host.Click(11, 35).Click(11, 33).MoveTo(11, 36).Click(5, 5).MoveTo(11, 37);
  int clicks = 0;
  EXPECT_FALSE(Run([&] {
    DrawButton(11, 34, labels::kYesButton.chinese(), 0);
    for (;;) {
      // Enough keyboard polls between two looks for the script to move on past a press and its
      // release.
      for (uint32_t i = 0; i < 4 * host::headless::HeadlessHost::kSettlePolls; ++i) ReadKeyNoWait();
      if (ButtonClicked(11, 34, labels::kYesButton.chinese(), 0)) ++clicks;
    }
  }));
  EXPECT_EQ(clicks, 1);
  ExpectPicture(machine, 11, 33, kRaisedChars, kRaisedAttrs);
}

// A press on the button whose release another loop took (a menu item under where the
// button now is) is no click once the button is polled.
TEST_F(WindowTest, APressWhoseReleaseWasTakenElsewhereIsNoClick) {
  Desktop('x');
  DrawWindow(10, 30, 16, 4, 0);
  host.Click(11, 35);
  EXPECT_FALSE(Run([] {
    int16_t x = 0, y = 0;
    // Takes the release before any button is drawn; the loop ends when the one click is used up.
    for (;;) mouse::MouseReleased(1, x, y);
  }));
  // A second script for the second run: the pointer rests on the button, with nothing pressed, so
  // a click counted now could come only from the old press.
  host.MoveTo(11, 36);
  int clicks = 0;
  EXPECT_FALSE(Run([&] {
    DrawButton(11, 34, labels::kYesButton.chinese(), 0);
    for (;;) clicks += ButtonClicked(11, 34, labels::kYesButton.chinese(), 0) ? 1 : 0;
  }));
  EXPECT_EQ(clicks, 0);
  ExpectPicture(machine, 11, 33, kRaisedChars, kRaisedAttrs);
}

TEST_F(WindowTest, FlatButtonClick) {
  Desktop('x');
  DrawWindow(10, 30, 16, 4, 0);
  // Row 12 stays as it was during the press, unlike under a raised button.
  host.MoveTo(11, 36)
      .Press()
      .Check(Looks({"   LR  ", "       "}, {"wgccccw", "wwwwwww"}))
      .Release();
  int clicks = 0;
  EXPECT_FALSE(Run([&] {
    DrawButton(11, 34, labels::kYesButton.chinese(), 20);
    for (;;) clicks += ButtonClicked(11, 34, labels::kYesButton.chinese(), 2) ? 1 : 0;
  }));
  EXPECT_EQ(clicks, 1);
  ExpectPicture(machine, 11, 33, {"  LR ] ", "       "}, {"wccccww", "wwwwwww"});
}

// A zone is an entry field: nothing is drawn while it is held, and the cursor goes to it.
TEST_F(WindowTest, ZoneClick) {
  Desktop('x');
  DrawWindow(10, 30, 16, 4, 0);
  SetTextCursor({.row = 1, .column = 1, .visible = false, .startLine = 15, .endLine = 16});
  // Ten blanks reach from column 34 to 43, so the press at (11, 43) tests the field's last cell.
  const std::string field(10, ' ');
  const auto blank = Looks({"       ", "       "}, {"wwwwwww", "wwwwwww"});
  host.MoveTo(11, 43).Press().Check(blank).Release();
  int clicks = 0;
  EXPECT_FALSE(Run([&] {
    // No DrawButton comes first, since a zone has no look of its own; the blanks just give its
    // width.
    for (;;) clicks += ButtonClicked(11, 34, field, 4) ? 1 : 0;
  }));
  EXPECT_EQ(clicks, 1);
  ExpectPicture(machine, 11, 33, {"       ", "       "}, {"wwwwwww", "wwwwwww"});
  // The cursor goes to the field's first cell, not to the one clicked, which would be column 42
  // here.
  EXPECT_EQ(machine.video().cursor, (pc::TextCursor{10, 33, false, 1, 1}));
}

}  // namespace
