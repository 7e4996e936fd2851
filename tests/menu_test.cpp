/*
 * Runs RunMenu against scripted keys and mouse moves and judges it by the highlight bars, the
 * returned item and the input left over. Each case first draws a window with its items, may leave
 * some input from an earlier screen, then queues its script before Run starts the menu. The bars
 * are read from the attributes alone, both by checks in mid-script and once more after the return.
 */
#include "txtmode/menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixture.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace {

using host::headless::HeadlessHost;
using testing_support::MachineTest;
using namespace txtmode;

// Items at rows 5.., columns 10..17, in a window from (4, 9).
constexpr int kRow = 5;
// Items cover columns 10 to 17, so column 18 is the first one outside them.
constexpr int kColumn = 10;
constexpr int kWidth = 8;

// One letter an item: '#' highlighted across its width, '.' normal, '?' anything else.
std::string Bars(const pc::Machine& m, int count) {
  std::string bars;
  for (int i = 0; i < count; ++i) {
    // Both begin true and one differing cell clears them, so a bar that is too short or half
    // erased comes out as '?'.
    bool lit = true, normal = true;
    for (int c = kColumn; c < kColumn + kWidth; ++c) {
      const uint8_t a = testing_support::AttrAt(m, kRow + i, c);
      lit = lit && a == 0x0F;
      normal = normal && a == 0x7C;
    }
    bars.push_back(lit ? '#' : normal ? '.' : '?');
  }
  return bars;
}

// Copies its arguments into the returned function, because the script calls it later, when the
// caller's values are gone.
std::function<void(pc::Machine&)> ExpectBars(int count, std::string bars) {
  return [count, bars](pc::Machine& m) { EXPECT_EQ(Bars(m, count), bars); };
}

// Counts the keys the menu has not yet taken, which shows whether it is reading the keyboard at
// that moment.
std::function<void(pc::Machine&)> ExpectKeysWaiting(size_t n) {
  return [n](pc::Machine& m) { EXPECT_EQ(m.keyboard().Size(), n); };
}

struct MenuCase {
  const char* name;
  int count;
  int initialItem;
  std::function<void(HeadlessHost&)> script;
  int result;
  std::string bars;                                    // at the return
  // Runs after drawing but before RunMenu, so the menu meets this input at its start. Cases
  // without it leave it null.
  std::function<void(pc::Machine&)> before = nullptr;  // input left from an earlier screen
};

// Scan codes, passed to Extended or placed in a KeyStroke whose character is 0.
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
const pc::KeyStroke kEnterKey{13, 0x1C};
// A key that ends the menu as it arrives, before it is let go.
const pc::KeyStroke kEscKey{27, 0x01};
const pc::KeyStroke kLeftKey{0, kLeft};
const pc::KeyStroke kRightKey{0, kRight};

// Item n is on row 4 + n. Cancelling by Esc or a press outside leaves no bar, but a leftover
// release outside cancels with item 1 still lit. Pointer positions in the last cases are pixels, 8
// to a cell: (80, 40) is column 11, row 6, which is item 2, and (400, 160) is column 51, row 21,
// off the menu.
const MenuCase kMenuCases[] = {
    {"UpOnTheFirstWrapsToTheLastDownBack", 5, 1,
     [](auto& h) {
       h.Extended(kUp)
           .Check(ExpectBars(5, "....#"))
           .Extended(kDown)
           .Check(ExpectBars(5, "#...."))
           .Enter();
     },
     1, "#...."},
    {"DownMovesAndEnterChooses", 5, 1, [](auto& h) { h.Extended(kDown).Extended(kDown).Enter(); },
     3, "..#.."},
    {"EnterAtOnceChoosesTheInitialItem", 5, 2, [](auto& h) { h.Enter(); }, 2, ".#..."},
    {"OtherKeysChangeNothing", 5, 2, [](auto& h) { h.Type("x ").Extended(73).Enter(); }, 2,
     ".#..."},
    {"EscCancelsWithNoHighlight", 5, 2, [](auto& h) { h.KeyDown(kEscKey); }, kMenuCancelled,
     "....."},
    {"RightAsksForTheNextMenu", 5, 2, [](auto& h) { h.KeyDown(kRightKey); }, kMenuRight, "....."},
    {"LeftAsksForThePreviousMenu", 5, 2, [](auto& h) { h.KeyDown(kLeftKey); }, kMenuLeft, "....."},
    {"EnterWaitsForItsReleaseAndDropsKeysMeanwhile", 5, 1,
     [](auto& h) {
       // The letters arrive while Enter is held down. The empty keyboard checked after the run
       // shows that they were dropped.
       h.KeyDown(kEnterKey).Check(ExpectBars(5, "#....")).Type("ab").KeyUp(kEnterKey);
     },
     1, "#...."},
    {"PressOutsideCancelsWhileStillHeld", 5, 3, [](auto& h) { h.MoveTo(20, 40).Press(); },
     kMenuCancelled, "....."},
    {"PressJustRightOfTheItemsCancels", 5, 3, [](auto& h) { h.MoveTo(6, 18).Press(); },
     kMenuCancelled, "....."},
    {"ClickOnAnItemChoosesIt", 5, 1,
     [](auto& h) { h.MoveTo(8, 17).Check(ExpectBars(5, "...#.")).Press().Release(); }, 4, "...#."},
    {"DragOffTheMenuCancels", 5, 1, [](auto& h) { h.MoveTo(8, 12).Press().MoveTo(8, 30); },
     kMenuCancelled, "....."},
    {"HoverThenLeaveThenEnterChoosesTheHoveredItem", 5, 1,
     [](auto& h) {
       // Leaving item 3 removes its bar but not the choice: Enter still takes 3 and lights it
       // again.
       h.MoveTo(7, 12)
           .Check(ExpectBars(5, "..#.."))
           .MoveTo(7, 30)
           .Check(ExpectBars(5, "....."))
           .Enter();
     },
     3, "..#.."},
    {"KeyTypedDuringAHoverWaitsUntilThePointerLeaves", 5, 1,
     [](auto& h) {
       // While the pointer rests on item 2 the Down stays in the buffer. It is taken once the
       // pointer leaves and moves on from the hovered item, so item 3 lights up and not item 2.
       h.MoveTo(6, 12)
           .Extended(kDown)
           .Check(ExpectBars(5, ".#..."))
           .Check(ExpectKeysWaiting(1))
           .MoveTo(6, 30)
           .Check(ExpectBars(5, "..#.."))
           .Check(ExpectKeysWaiting(0))
           .KeyDown(kEscKey);
     },
     kMenuCancelled, "....."},
    {"HoverMovesFromItemToItem", 5, 1,
     [](auto& h) {
       h.MoveTo(5, 10)
           .Check(ExpectBars(5, "#...."))
           .MoveTo(9, 10)
           .Check(ExpectBars(5, "....#"))
           .Press()
           .Release();
     },
     5, "....#"},
    {"SingleItemUpAndDownKeepIt", 1, 1,
     [](auto& h) {
       h.Extended(kUp).Check(ExpectBars(1, "#")).Extended(kDown).Check(ExpectBars(1, "#")).Enter();
     },
     1, "#"},
    {"KeyTakenJustBeforeAMouseChoiceIsSpent", 5, 1, [](auto& h) { h.Press().Release(); }, 2,
     ".#...",
     [](pc::Machine& m) {
       m.PushKey({'x', 0x2D});
       m.MovePointer(80, 40);  // on item 2
     }},
    {"ReleaseLeftOverOutsideCancels", 5, 1, [](auto&) {}, kMenuCancelled, "#....",
     [](pc::Machine& m) {
       m.MovePointer(400, 160);
       m.SetMouseButton(0, true);
       m.SetMouseButton(0, false);
     }},
    {"ReleaseLeftOverInsideIsIgnored", 5, 1, [](auto& h) { h.Enter(); }, 1, "#....",
     [](pc::Machine& m) {
       m.MovePointer(72, 40);  // on item 2
       // The release is recorded over item 2 and the pointer then moves away. The menu must go by
       // the place of the release, so it stays open until Enter.
       m.SetMouseButton(0, true);
       m.SetMouseButton(0, false);
       m.MovePointer(400, 160);
     }},
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuTest : public MachineTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTest, Script) {
  const MenuCase& k = GetParam();
  FillBox(1, 1, 80, 25, ' ', 0x17);
  // The frame adds one cell on every side, hence one up, one left and two more each way.
  DrawWindow(kRow - 1, kColumn - 1, kWidth + 2, k.count + 2, 20);
  for (int i = 0; i < k.count; ++i)
    PrintAt(kRow + i, kColumn, " item " + std::to_string(i + 1) + " ", 0x7C);
  // Shown on purpose, so the hidden cursor found at the end is RunMenu's doing.
  SetTextCursor({.visible = true});
  if (k.before) k.before(machine);
  k.script(host);
  int result = 0;
  ASSERT_TRUE(Run([&] { result = RunMenu(kRow, kColumn, kWidth, k.count, k.initialItem); }));
  EXPECT_EQ(result, k.result);
  EXPECT_EQ(Bars(machine, k.count), k.bars);
  // A menu that returned too early would leave steps unplayed, and their checks would be skipped
  // without a failure.
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_EQ(machine.keyboard().Size(), 0u);
  EXPECT_FALSE(machine.video().cursor.visible);
  EXPECT_TRUE(machine.mouse().Visible());
  // Only attributes change: the items and the frame keep their characters.
  for (int i = 0; i < k.count; ++i) {
    EXPECT_EQ(Text(kRow + i, kColumn, kWidth), " item " + std::to_string(i + 1) + " ");
  }
  // The frame cells beside the first item keep their own colours, so the bar did not run past its
  // eight cells.
  EXPECT_EQ(Attr(kRow, kColumn - 1), 0x75);
  EXPECT_EQ(Attr(kRow, kColumn + kWidth), 0x70);
}

INSTANTIATE_TEST_SUITE_P(Scripts, MenuTest, ::testing::ValuesIn(kMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
