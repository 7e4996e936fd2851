#pragma once
// An ending key or signal reaches a transfer as ProgramStopped out of a service call.
// The chunk in hand is still finished: the call is made once more (each call names its
// sector or file offset, so repeating it is harmless), and the transfer ends after it.

#include <optional>

#include "door/door.h"

namespace app {

class StopLatch {
 public:
  template <typename F>
  auto Call(F&& f) {
    try {
      return f();
    } catch (const pc::ProgramStopped& e) {
      if (!stop_) stop_.emplace(e);
      return f();
    }
  }
  // A stop caught around more than one call (work whose calls are not each safe to repeat
  // ends where it was).
  void Note(const pc::ProgramStopped& e) {
    if (!stop_) stop_.emplace(e);
  }
  bool stopped() const { return stop_.has_value(); }
  [[noreturn]] void Resume() { throw *stop_; }

 private:
  std::optional<pc::ProgramStopped> stop_;
};

}  // namespace app
