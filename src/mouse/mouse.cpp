/*
 * Answers mouse questions by INT 33h calls and tests the positions that come back against
 * rectangles in driver units. Nothing is kept here: press and release counts live in the driver,
 * which clears a button's count when it is read, so queries about the same button take counts from
 * each other.
 */
#include "mouse/mouse.h"

#include "program/program.h"

namespace mouse {

namespace {

MouseRegisters Call(uint16_t ax, uint16_t bx = 0) {
  MouseRegisters m{ax, bx, 0, 0};
  MouseCall(m.ax, m.bx, m.cx, m.dx);
  return m;
}

// Strict on both sides, in signed 16-bit arithmetic as the driver's words are.
bool Inside(int16_t px, int16_t py, const MouseRect& r) {
  // Narrowed back to 16 bits: a right edge past 32767 turns negative and no point passes.
  const auto right = static_cast<int16_t>(r.x + r.w);
  const auto bottom = static_cast<int16_t>(r.y + r.h);
  return r.x < px && px < right && r.y < py && py < bottom;
}

}  // namespace

MouseRect CellsRect(int row, int column, int widthCells, int heightRows) {
  // Rows and columns count from 1. Column 10, 3 cells wide, gives x 71 and right edge 95, so 72,
  // 80 and 88 pass.
  return MouseRect{static_cast<int16_t>(column * 8 - 9), static_cast<int16_t>(row * 8 - 9),
                   static_cast<int16_t>(widthCells * 8), static_cast<int16_t>(heightRows * 8 - 1)};
}

void MouseCall(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx) {
  pc::RegisterArray r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  program::Door().Interrupt(0x33, r);
  ax = r.ax;
  bx = r.bx;
  cx = r.cx;
  dx = r.dx;
}

void MouseReset() {
  Call(0);
}
void MouseShow() {
  Call(1);
}
void MouseHide() {
  Call(2);
}

bool MouseInRect(const MouseRect& r) {
  const MouseRegisters m = Call(3);
  return Inside(static_cast<int16_t>(m.cx), static_cast<int16_t>(m.dx), r);
}

bool MouseInRectWithButtons(const MouseRect& r, uint16_t mask) {
  const MouseRegisters m = Call(3);
  // The mask must match exactly: mask 1 fails while both left and right are down (3).
  return Inside(static_cast<int16_t>(m.cx), static_cast<int16_t>(m.dx), r) && m.bx == mask;
}

bool MouseButtonsAre(uint16_t mask) {
  return Call(3).bx == mask;
}

bool MouseReleased(int button, int16_t& x, int16_t& y) {
  x = -1;
  y = -1;
  const MouseRegisters m = Call(6, static_cast<uint16_t>(button - 1));
  x = static_cast<int16_t>(m.cx);
  y = static_cast<int16_t>(m.dx);
  // Two releases since the last look count 2 and fail, as does any button still down.
  return m.ax == 0 && m.bx == 1;
}

bool MouseReleasedInRect(const MouseRect& r, int button) {
  int16_t x = 0, y = 0;
  return MouseReleased(button, x, y) && Inside(x, y, r);
}

bool MousePressedInRect(const MouseRect& r, int button) {
  const MouseRegisters m = Call(5, static_cast<uint16_t>(button - 1));
  // A press outside r is used up by this look too.
  return m.bx > 0 && Inside(static_cast<int16_t>(m.cx), static_cast<int16_t>(m.dx), r);
}

bool MouseHeld(uint16_t mask, int16_t& x, int16_t& y) {
  x = -1;
  y = -1;
  const MouseRegisters m = Call(5, 0);
  x = static_cast<int16_t>(m.cx);
  y = static_cast<int16_t>(m.dx);
  // With mask 1, left alone is down and an earlier look already took its press; a fresh press
  // answers false once.
  return m.ax == mask && m.bx == static_cast<uint16_t>(mask - 1);
}

bool PointInRect(int16_t px, int16_t py, const MouseRect& r) {
  return Inside(px, py, r);
}

}  // namespace mouse
