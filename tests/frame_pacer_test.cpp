#include "pc/frame_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The pacer on a clock the test moves: busy points at given times, with or without
// written sectors waiting, and the frames they give.
class FramePacerTest : public ::testing::Test {
 protected:
  FramePacerTest() {
    clock.Set([this] { return nowMs; });
  }
  // Points at every millisecond from the current time until one gives a frame; the time
  // of that frame, or 0 when none came within limitMs.
  uint64_t FirstFrame(bool dirty, uint64_t limitMs = 1000) {
    for (const uint64_t end = nowMs + limitMs; nowMs <= end; ++nowMs) {
      if (pacer.FrameDue([dirty] { return dirty; })) {
        pacer.FrameShown();
        return nowMs;
      }
    }
    return 0;
  }

  uint64_t nowMs = 1000;
  pc::Clock clock;
  pc::FramePacer pacer{clock};
};

TEST_F(FramePacerTest, FramesComeAtTheIntervalOnceARunHasLastedItsMinimum) {
  // A few points in the same millisecond never give a frame, however late it is.
  nowMs = 5000;
  for (uint32_t i = 0; i < pc::FramePacer::kBusyMinimumRun + 5; ++i) {
    EXPECT_FALSE(pacer.FrameDue([] { return false; })) << i;
  }
  pacer.Polled();
  const uint64_t start = nowMs;
  EXPECT_EQ(FirstFrame(false), start + pc::FramePacer::kBusyIntervalMs);
  EXPECT_EQ(FirstFrame(false), start + 2 * pc::FramePacer::kBusyIntervalMs);
  EXPECT_EQ(pacer.Frames(), 2u);
}

TEST_F(FramePacerTest, WrittenSectorsWaitingDelayTheFrameUnlessTheWritesWereAnnounced) {
  struct Case {
    bool announced;
    uint64_t after;
    bool sync;
  };
  for (const Case c : {Case{false, pc::FramePacer::kBusyAfterWritesIntervalMs, true},
                       Case{true, pc::FramePacer::kBusyIntervalMs, false}}) {
    pacer.SetWritesAnnounced(c.announced);
    pacer.Polled();
    const uint64_t start = nowMs;
    EXPECT_EQ(FirstFrame(true), start + c.after) << c.announced;
    EXPECT_EQ(pacer.SyncBeforeFrame(), c.sync) << c.announced;
  }
}

TEST_F(FramePacerTest, APollStartsTheRunAgain) {
  pacer.Polled();
  nowMs += 500;
  for (uint32_t i = 0; i + 1 < pc::FramePacer::kBusyMinimumRun; ++i) {
    EXPECT_FALSE(pacer.FrameDue([] { return false; }));
  }
  pacer.Polled();  // the long wait before was not work: it starts over
  nowMs += 500;
  EXPECT_FALSE(pacer.FrameDue([] { return false; }));
  EXPECT_EQ(pacer.Frames(), 0u);
}

}  // namespace
