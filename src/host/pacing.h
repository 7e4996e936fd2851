#pragma once
// How the interactive hosts pace themselves, one policy for the terminal and the window:
// when a polling program counts as waiting for input, how long a host then waits, and how
// often it presents a frame.

#include <algorithm>
#include <cstdint>

namespace host {

// Polls in a row without anything new after which the program counts as waiting.
inline constexpr uint32_t kIdlePolls = 50;
// The first waits are short; while nothing at all happens they grow, since every wake-up
// costs CPU and input ends a wait at once anyway. What a host cannot be woken by (a
// signal during the window system's wait) is seen within the longest: a second.
inline constexpr uint64_t kIdleWaitMs = 10;
inline constexpr uint64_t kLongestIdleWaitMs = 1000;
// At most ~60 frames a second.
inline constexpr uint64_t kFrameIntervalMs = 16;

// When a host looks at the screen for a frame again: once a kFrameIntervalMs at most,
// unless it must (before a wait, at the end).
class FrameClock {
 public:
  bool Due(uint64_t nowMs) const { return nowMs >= nextMs_; }
  // The screen was looked at now: the next look is an interval away.
  void Looked(uint64_t nowMs) { nextMs_ = nowMs + kFrameIntervalMs; }

 private:
  uint64_t nextMs_ = 0;
};

// A wait cut short to end at dueMs (UINT64_MAX: no deadline); 0 once dueMs has passed.
inline uint64_t CutShort(uint64_t waitMs, uint64_t nowMs, uint64_t dueMs) {
  return std::min(waitMs, dueMs > nowMs ? dueMs - nowMs : 0);
}

// The growing wait of an idle host. A host ends it early at the input router's next
// deadline, so that a timed Enter release or an Enter that may be an auto-repeat is
// settled on time.
class IdleWait {
 public:
  // The next wait: it doubles while quiet (nothing came in, was handed to the program or
  // drawn since the last one), and starts short again otherwise.
  uint64_t Next(bool quiet) {
    ms_ = quiet ? std::min(ms_ * 2, kLongestIdleWaitMs) : kIdleWaitMs;
    return ms_;
  }
  // Something ended the wait early.
  void Woken() { ms_ = kIdleWaitMs; }

 private:
  uint64_t ms_ = kIdleWaitMs;
};

}  // namespace host
