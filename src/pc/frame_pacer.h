#pragma once
// When long work that does not poll (a run of disk requests, console output) shows a
// frame: at most once a kBusyIntervalMs, kBusyAfterWritesIntervalMs when written sectors
// wait for a sync, and only once the run has lasted kBusyMinimumRun busy points since the
// last poll, so that a screen making a few requests while it is drawn is never shown
// half-done. Inside an announced run of writes (INT 13h D0h begin .. end) the frames show
// its progress, never its success: they come without a sync, and the transfer syncs once,
// before it reports how it ended.

#include <cstdint>

#include "pc/devices/clock.h"

namespace pc {

class FramePacer {
 public:
  static constexpr uint64_t kBusyIntervalMs = 16;
  static constexpr uint64_t kBusyAfterWritesIntervalMs = 100;
  static constexpr uint32_t kBusyMinimumRun = 8;

  explicit FramePacer(const Clock& clock) : clock_(clock) {}

  // A busy point: whether a frame is due now. dirty() says whether written sectors wait
  // for a sync; it is asked only when the answer matters.
  template <typename Dirty>
  bool FrameDue(Dirty&& dirty) {
    const uint64_t now = clock_.Milliseconds();
    // The first point after a poll starts the clock.
    if (runPoints_ == 0) lastFrameMs_ = now;
    if (runPoints_ < kBusyMinimumRun) ++runPoints_;
    if (runPoints_ < kBusyMinimumRun || now < lastFrameMs_ + kBusyIntervalMs) return false;
    // A frame after writes needs a sync first, which waits for the medium: those frames
    // come less often, so that long writes keep their speed.
    if (!writesAnnounced_ && now < lastFrameMs_ + kBusyAfterWritesIntervalMs && dirty()) {
      return false;
    }
    ++frames_;
    return true;
  }
  // The interval runs from the end of a frame, so that slow frames or syncs never take
  // more than their share of the work's time.
  void FrameShown() { lastFrameMs_ = clock_.Milliseconds(); }
  // Work that polls presents its frames at the poll.
  void Polled() { runPoints_ = 0; }

  // Frames of an announced run of writes come without a sync.
  bool SyncBeforeFrame() const { return !writesAnnounced_; }
  void SetWritesAnnounced(bool announced) { writesAnnounced_ = announced; }
  uint64_t Frames() const { return frames_; }

 private:
  const Clock& clock_;
  uint64_t lastFrameMs_ = 0;  // the end of the last frame, or the start of the run
  uint32_t runPoints_ = 0;    // busy points since the last poll
  uint64_t frames_ = 0;
  bool writesAnnounced_ = false;
};

}  // namespace pc
