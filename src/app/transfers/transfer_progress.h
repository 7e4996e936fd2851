#pragma once
// Row 14 of a transfer: the progress text with its percentage, and beside it the rate and
// the time left.

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// The BIOS clock (INT 1Ah): ticks since midnight, kTicksPerSecond of them a second.
inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
uint32_t BiosTicks();
// "1:05", "2:03:04".
std::string DurationText(double seconds);

class TransferProgress {
 public:
  explicit TransferProgress(uint64_t totalSectors);

  // The same whole percentage printed again would change no cell; at thousands of chunks
  // a second, it is printed only when it changes.
  void Percent(double p);
  // The rate and the time left, once a clock tick has passed since the last look.
  void Moved(uint64_t sectorsDone);

 private:
  uint64_t total_;
  std::optional<double> shownPercent_;
  uint32_t startTicks_;
  uint32_t lastTicks_;
};

}  // namespace app
