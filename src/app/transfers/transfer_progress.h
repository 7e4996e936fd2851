#pragma once
// Row 14 of a transfer: the progress text with its percentage, and beside it the rate and
// the time left.

#include <cstdint>
#include <optional>
#include <string>

#include "app/work_progress.h"

namespace app {

// The BIOS clock (INT 1Ah): ticks since midnight, kTicksPerSecond of them a second.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
uint32_t BiosTicks();
// "1:05", "2:03:04".
std::string DurationText(double seconds);

// The dialog's progress line: "保存:    %" when the transfer starts.
class TransferProgress : public WorkProgress {
 public:
  void Begin(uint64_t totalSectors) override;
  // The same whole percentage printed again would change no cell; at thousands of chunks
  // a second, it is printed only when it changes.
  void Percent(double p) override;
  // Beside it, the journal's share and rate; the transfer's own rate is reckoned from the
  // journal's end.
  void Journaled(uint64_t sectors) override;
  // Asked in a yes/no dialog.
  bool GoOnWithoutUndo() override;
  // The rate and the time left, once a clock tick has passed since the last look.
  void Moved(uint64_t sectorsDone) override;

 private:
  uint64_t total_ = 0;
  std::optional<double> shownPercent_;
  uint32_t startTicks_ = 0;
  uint32_t lastTicks_ = 0;
  void ShowRate(std::string text);
};

}  // namespace app
