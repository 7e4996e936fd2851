#pragma once
// The machine's clock: milliseconds since it started, read by the BIOS tick count (INT 1Ah)
// and by the frame pacing. A test puts a clock of its own in.

#include <cstdint>
#include <functional>

namespace pc {

class Clock {
 public:
  Clock();
  uint64_t Milliseconds() const { return now_(); }
  void Set(std::function<uint64_t()> now) { now_ = std::move(now); }

 private:
  std::function<uint64_t()> now_;
};

}  // namespace pc
