/*
 * Turns pointer moves and button changes into state that a program polls. An edge is stamped with
 * the position current at that moment, so a move has to be reported before the click made there.
 * Reset leaves held buttons as they are.
 */
#include "pc/devices/mouse_driver.h"

#include <algorithm>

namespace pc {

void MouseDriver::Reset() {
  visibility_ = -1;
  x_ = 320;
  y_ = 96;
  presses_ = {};
  releases_ = {};
}

ButtonEdges MouseDriver::TakePresses(int button) {
  if (button < 0 || button >= kButtons) return {};
  ButtonEdges e = presses_[button];
  // Only the count is cleared, so the next call still reports where the last press was.
  presses_[button].count = 0;
  return e;
}

ButtonEdges MouseDriver::TakeReleases(int button) {
  if (button < 0 || button >= kButtons) return {};
  ButtonEdges e = releases_[button];
  releases_[button].count = 0;
  return e;
}

void MouseDriver::MoveTo(int16_t x, int16_t y) {
  // The text-mode pointer sits on the top-left corner of a cell.
  x_ = static_cast<int16_t>(std::clamp<int>(x, 0, 632) & ~7);
  y_ = static_cast<int16_t>(std::clamp<int>(y, 0, 192) & ~7);
}

void MouseDriver::SetButton(int button, bool down) {
  if (button < 0 || button >= kButtons) return;
  const auto bit = static_cast<uint16_t>(1u << button);
  const bool wasDown = (buttons_ & bit) != 0;
  // A repeated report of the same state is no edge and leaves the counts alone.
  if (down == wasDown) return;
  if (down) {
    buttons_ |= bit;
    presses_[button] = {static_cast<uint16_t>(presses_[button].count + 1), x_, y_};
  } else {
    buttons_ = static_cast<uint16_t>(buttons_ & ~bit);
    releases_[button] = {static_cast<uint16_t>(releases_[button].count + 1), x_, y_};
  }
}

}  // namespace pc
