/*
 * Draws the progress line of a transfer on the console and times it by the BIOS clock. Begin must
 * come first, for it sets the total and the starting tick that the later percentages, rates and
 * time left are reckoned from. The transfer functions at the end each make their own progress line
 * and pass it to the overload that does the work.
 */
#include "app/transfers/transfer_progress.h"

#include <cstdio>
#include <string>

#include "app/labels.h"
#include "app/transfers/transfers.h"
#include "door/disk_tables.h"
#include "program/program.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/numbers.h"
#include "txtmode/screen.h"

namespace app {

namespace {

constexpr int kProgressRow = 14;
// The console colours the progress text is printed in: black from font block 0 on grey.
constexpr int kProgressAttribute = 0x7C;
constexpr int kRateColumn = 31;
constexpr int kRateWidth = 31;           // to the window's last inner column
constexpr uint32_t kFirstRateTicks = 9;  // about half a second

// Megabytes here are 10^6 bytes. The callers pass seconds above zero, since it is a divisor.
std::string RateText(uint64_t sectors, double seconds) {
  const double mb = static_cast<double>(sectors) * pc::kSectorBytes / seconds / 1e6;
  char rate[24];
  std::snprintf(rate, sizeof rate, mb < 10 ? "%.1f MB/s" : "%.0f MB/s", mb);
  return rate;
}

}  // namespace

uint32_t BiosTicks() {
  // INT 1Ah returns the high word of the count in CX and the low word in DX.
  pc::RegisterArray r;
  program::Door().Interrupt(0x1A, r);
  return (static_cast<uint32_t>(r.cx) << 16) | r.dx;
}

std::string DurationText(double seconds) {
  // Rounded before the form is chosen, so 3599.6 becomes 3600 and shows as "1:00:00", not "60:00".
  const auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

void TransferProgress::Begin(uint64_t totalSectors) {
  total_ = totalSectors;
  // Forgotten so that the first percentage of a new transfer is printed even if it equals the last
  // one shown.
  shownPercent_.reset();
  startTicks_ = BiosTicks();
  txtmode::SetConsoleColours(12, 7);
  txtmode::SetTextCursor({.row = kProgressRow, .column = 19});
  txtmode::ConsolePrint(labels::kProgressText.Text(), true);
  lastTicks_ = startTicks_;
}

void TransferProgress::Percent(double p) {
  const double whole = txtmode::Floor(p);
  if (shownPercent_ && *shownPercent_ == whole) return;
  txtmode::SetTextCursor({.row = kProgressRow, .column = 24});
  txtmode::ConsolePrint(txtmode::NumberText(whole, txtmode::Precision::Double) + " ", true);
  shownPercent_ = whole;
}

void TransferProgress::ShowRate(std::string text) {
  // Padded or cut to exactly the field's width, so a shorter text leaves nothing of a longer one
  // behind.
  text.resize(kRateWidth, ' ');
  txtmode::PrintAt(kProgressRow, kRateColumn, text, kProgressAttribute);
}

bool TransferProgress::GoOnWithoutUndo() {
  std::string question = "Too big to undo. Go on?";
  return txtmode::InputDialog(question, txtmode::kDialogYesNo, txtmode::DialogFocus::No) != 0;
}

void TransferProgress::Journaled(uint64_t sectors) {
  const uint32_t now = BiosTicks();
  // Rounded down: 1 sector of 3 gives 33. An empty total counts as complete and avoids dividing by
  // zero.
  const uint64_t share = total_ == 0 ? 100 : sectors * 100 / total_;
  std::string text = "undo journal " + std::to_string(share) + " %";
  if (now != startTicks_) text += "  " + RateText(sectors, (now - startTicks_) / kTicksPerSecond);
  ShowRate(text);
  // Restarting the clock here keeps the journal's time out of the rate that Moved shows.
  if (sectors >= total_) startTicks_ = lastTicks_ = now;
}

void TransferProgress::Moved(uint64_t sectorsDone) {
  const uint32_t now = BiosTicks();
  if (now == lastTicks_) return;
  lastTicks_ = now;
  const uint32_t elapsed = now - startTicks_;
  if (elapsed < kFirstRateTicks || sectorsDone == 0) return;
  const double seconds = elapsed / kTicksPerSecond;
  // The remaining sectors at the average pace so far: 1000 of 4000 done in 10 seconds leaves 3000
  // * 10 / 1000 = 30 seconds. sectorsDone must not exceed total_, as the subtraction is unsigned.
  const double left = static_cast<double>(total_ - sectorsDone) * seconds / sectorsDone;
  ShowRate(RateText(sectorsDone, seconds) + "  " + DurationText(left) + " left");
}

TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName) {
  TransferProgress line;
  return SaveSectorsToFile(startSector, sectorCount, endSector, fileName, line);
}

TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector) {
  TransferProgress line;
  return CopySectors(startSector, sectorCount, endSector, targetSector, line);
}

TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector) {
  TransferProgress line;
  return RestoreSectorsFromFile(fileName, startSector, line);
}

}  // namespace app
