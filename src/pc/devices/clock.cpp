#include "pc/devices/clock.h"

#include <time.h>

namespace pc {

namespace {

uint64_t CoarseMilliseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

}  // namespace

// Every disk request looks at it: the coarse clock costs a memory read where the precise
// one reads the processor's counter, and a few milliseconds are all the frame throttle and
// the 55 ms BIOS tick need.
Clock::Clock() : now_([start = CoarseMilliseconds()] { return CoarseMilliseconds() - start; }) {}

}  // namespace pc
