#pragma once
// What the program's polls have seen of its input: the idle streak a host waits on, and
// the polls since the input last changed.

#include <cstdint>

namespace pc {

class InputActivity {
 public:
  // Input from the host changed something the program can see.
  void Changed() { ++epoch_; }
  // A request that belongs to work (a disk request, a key taken from the buffer): the
  // program is not waiting for input.
  void Worked() { idleStreak_ = 0; }
  void Polled() {
    if (epoch_ != seenEpoch_) {
      seenEpoch_ = epoch_;
      idleStreak_ = 0;
      pollsSinceInput_ = 0;
    } else {
      if (idleStreak_ < UINT32_MAX) ++idleStreak_;
      if (pollsSinceInput_ < UINT32_MAX) ++pollsSinceInput_;
    }
  }

  // Polls in a row that found nothing new, with no work between them.
  uint32_t IdleStreak() const { return idleStreak_; }
  // Polls in a row since the program last saw its input change. Unlike the idle streak,
  // work between polls (a scan's disk requests) does not reset it: it tells the host when
  // the program has seen a press, so that the release may follow.
  uint32_t PollsSinceInput() const { return pollsSinceInput_; }

 private:
  uint64_t epoch_ = 0;
  uint64_t seenEpoch_ = 0;
  uint32_t idleStreak_ = 0;
  uint32_t pollsSinceInput_ = 0;
};

}  // namespace pc
