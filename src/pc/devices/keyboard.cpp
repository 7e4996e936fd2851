/*
 * A first-in, first-out queue that refuses a push when full and pops a zero keystroke when empty.
 */
#include "pc/devices/keyboard.h"

namespace pc {

bool Keyboard::Push(KeyStroke k) {
  if (Full()) return false;
  buffer_.push_back(k);
  return true;
}

KeyStroke Keyboard::Pop() {
  if (buffer_.empty()) return {};
  KeyStroke k = buffer_.front();
  buffer_.pop_front();
  return k;
}

}  // namespace pc
