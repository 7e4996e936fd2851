/*
 * Tests the mouse layer on the simulated machine: the raw MouseCall services, the show and hide
 * counter, and the queries built on button state and position. Tests set the pointer and buttons
 * directly and then ask. Reading a press or release count also clears it, so the order and number
 * of queries matter.
 */
#include "mouse/mouse.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using testing_support::MachineTest;
using namespace mouse;

class MouseTest : public MachineTest {
 protected:
  // Turns a cell counted from 1 into the pixel of its top left corner, 8 pixels a cell: row 3,
  // column 5 becomes x 32, y 16.
  void At(int row, int column) {
    machine.MovePointer(static_cast<int16_t>((column - 1) * 8),
                        static_cast<int16_t>((row - 1) * 8));
  }
};

TEST_F(MouseTest, VisibilityCounterNestsHides) {
  MouseReset();
  EXPECT_FALSE(machine.mouse().Visible());
  MouseShow();
  MouseShow();  // an extra show does no harm
  EXPECT_TRUE(machine.mouse().Visible());
  MouseHide();
  MouseHide();
  // One show against two hides is not enough; the second brings the pointer back.
  MouseShow();
  EXPECT_FALSE(machine.mouse().Visible());
  MouseShow();
  EXPECT_TRUE(machine.mouse().Visible());
}

TEST_F(MouseTest, ResetCentresAndAnswersPresent) {
  // Service 0 in AX is the reset. It answers FFFFh when a mouse is there, with the number of
  // buttons in BX.
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
  EXPECT_EQ(ax, 0xFFFF);
  EXPECT_EQ(bx, 2);
  ax = 3;
  MouseCall(ax, bx, cx, dx);
  EXPECT_EQ(bx, 0);
  // Service 3 gives the position: 320 and 96 are column 41, row 13, the middle row of 25.
  EXPECT_EQ(cx, 320);
  EXPECT_EQ(dx, 96);
}

TEST_F(MouseTest, CountersCountEdgesAndResetOnRead) {
  At(3, 5);
  machine.SetMouseButton(0, true);
  At(4, 6);
  machine.SetMouseButton(0, false);
  machine.SetMouseButton(0, true);
  // Service 5 reports presses of the button in BX, with the place of the last one: row 4, column 6
  // is x 40, y 24.
  uint16_t ax = 5, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
  EXPECT_EQ(ax, 1);  // left down
  EXPECT_EQ(bx, 2);  // two presses
  EXPECT_EQ(cx, 40);
  EXPECT_EQ(dx, 24);  // at the last press
  ax = 5, bx = 0;
  MouseCall(ax, bx, cx, dx);
  // The read above took both presses, so none is left.
  EXPECT_EQ(bx, 0);
  // Service 6 does the same for releases, of which there was one.
  ax = 6, bx = 0;
  MouseCall(ax, bx, cx, dx);
  EXPECT_EQ(bx, 1);
  EXPECT_EQ(cx, 40);
  EXPECT_EQ(dx, 24);
  ax = 6, bx = 1;  // the right button has its own counters
  MouseCall(ax, bx, cx, dx);
  EXPECT_EQ(bx, 0);
}

TEST_F(MouseTest, RectanglesHoldExactlyTheirCells) {
  // Arguments are row, column, width and height, so this covers columns 34 to 37 of row 11.
  const MouseRect button = CellsRect(11, 34, 4, 1);
  struct Case {
    int row, column;
    bool inside;
  } cases[] = {{11, 34, true},  {11, 37, true},  {11, 33, false},
               {11, 38, false}, {10, 34, false}, {12, 34, false}};
  for (const Case& c : cases) {
    At(c.row, c.column);
    EXPECT_EQ(MouseInRect(button), c.inside) << c.row << "," << c.column;
  }
  At(1, 1);
  EXPECT_TRUE(MouseInRect(CellsRect(1, 1, 1, 1)));
  EXPECT_FALSE(MouseInRect({-1, -1, 0, 7}));  // no width, no position
  EXPECT_FALSE(MouseInRect({-1, -1, 8, 0}));
  EXPECT_TRUE(PointInRect(0, 0, CellsRect(1, 1, 1, 1)));
  // A cell spans pixels 0 to 7; 8 already belongs to the next one.
  EXPECT_FALSE(PointInRect(8, 0, CellsRect(1, 1, 1, 1)));
}

TEST_F(MouseTest, ButtonWordIsComparedWhole) {
  At(11, 34);
  const MouseRect r = CellsRect(11, 34, 4, 1);
  machine.SetMouseButton(0, true);
  EXPECT_TRUE(MouseButtonsAre(1));
  EXPECT_TRUE(MouseInRectWithButtons(r, 1));
  machine.SetMouseButton(1, true);
  // Both buttons together make the word 3, which is not 1 although the left one is still down.
  EXPECT_FALSE(MouseButtonsAre(1));
  EXPECT_FALSE(MouseInRectWithButtons(r, 1));
}

TEST_F(MouseTest, ReleaseQueries) {
  At(5, 5);
  int16_t x = 0, y = 0;
  EXPECT_FALSE(MouseReleased(1, x, y));
  machine.SetMouseButton(0, true);
  machine.SetMouseButton(0, false);
  EXPECT_TRUE(MouseReleased(1, x, y));
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 32);
  EXPECT_FALSE(MouseReleased(1, x, y));  // counted once

  // With the right button still down the status word is not 0.
  machine.SetMouseButton(1, true);
  machine.SetMouseButton(0, true);
  machine.SetMouseButton(0, false);
  EXPECT_FALSE(MouseReleased(1, x, y));
  machine.SetMouseButton(1, false);

  machine.SetMouseButton(0, true);
  machine.SetMouseButton(0, false);
  EXPECT_TRUE(MouseReleasedInRect(CellsRect(5, 5, 1, 1), 1));
  machine.SetMouseButton(0, true);
  machine.SetMouseButton(0, false);
  // The release happened in column 5, one cell left of this rectangle.
  EXPECT_FALSE(MouseReleasedInRect(CellsRect(5, 6, 1, 1), 1));
}

TEST_F(MouseTest, HeldIsTrueFromTheSecondPollOfAPress) {
  int16_t x = 0, y = 0;
  machine.SetMouseButton(0, true);
  // The first poll uses up the counted press and says no; the next finds the button down with no
  // new press and says yes.
  EXPECT_FALSE(MouseHeld(1, x, y));  // the press is still counted
  EXPECT_TRUE(MouseHeld(1, x, y));
  machine.SetMouseButton(0, false);
  EXPECT_FALSE(MouseHeld(1, x, y));
}

}  // namespace
