#pragma once
// The mouse driver calls and the polling queries built on them. Positions are driver
// units: 8 a cell, the pointer on the top-left corner of its cell.

#include <cstdint>

namespace mouse {

struct MouseRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// The rectangle used to test the pointer against a run of text cells; with the strict
// comparisons of the queries it holds exactly the positions of those cells.
struct MouseRect {
  int16_t x = 0, y = 0, w = 0, h = 0;
};
MouseRect CellsRect(int row, int column, int widthCells, int heightRows);

void MouseCall(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx);
void MouseReset();
void MouseShow();
void MouseHide();

bool MouseInRect(const MouseRect& r);
bool MouseInRectWithButtons(const MouseRect& r, uint16_t mask);
bool MouseButtonsAre(uint16_t mask);
// Button numbers 1 left, 2 right, 3 middle. x and y get the position of the last release
// (or press); they are -1 when the driver reports none.
bool MouseReleased(int button, int16_t& x, int16_t& y);
bool MouseReleasedInRect(const MouseRect& r, int button);
// Whether the button was pressed since the last look at its presses, last on r.
bool MousePressedInRect(const MouseRect& r, int button);
bool MouseHeld(uint16_t mask, int16_t& x, int16_t& y);
bool PointInRect(int16_t px, int16_t py, const MouseRect& r);

}  // namespace mouse
