// The rescue screen: the run's figures, the bar of the whole disk, the stop button, and the
// end summary.

#include "app/transfers/rescue_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/labels.h"
#include "app/transfers/transfer_progress.h"
#include "door/disk_tables.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/key_help.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

// Screen rows and columns, counted in character cells. The text lies two columns inside the
// window, so it is 72 columns wide, and the bar's 6 rows make 432 cells. The bar fills rows 13 to
// 18, between the figures (8 to 12) and the legend (19): changing a row count means moving what
// stands below it.
constexpr int kTop = 3, kLeft = 2, kWidth = 76, kHeight = 20;
constexpr int kTextColumn = kLeft + 2, kTextWidth = kWidth - 4;
constexpr int kDiskRow = 4, kImageRow = 5, kMapRow = 6;
constexpr int kFiguresRow = 8, kFigureRows = 5;
constexpr int kSecondColumn = kTextColumn + 38;
constexpr int kBarRow = 13, kBarRows = 6, kLegendRow = 19;
constexpr int kBarCells = kTextWidth * kBarRows;
constexpr int kButtonRow = 21, kButtonColumn = 37;
constexpr int kText = 0x70;

// A cell of the bar shows its worst sector: bad over untried over finished.
struct CellLook {
  SectorState state;
  int rank;
  int attribute;
};
// Ordered by rank, each entry's rank being its own index: DrawBar indexes this table with a rank,
// and the names in DrawLegend follow the same order. A new state has to go into both places, with
// the ranks renumbered.
constexpr CellLook kLooks[] = {
    {SectorState::Finished, 0, 0x20},    // black on green
    {SectorState::NonTried, 1, 0x07},    // grey on black
    {SectorState::NonTrimmed, 2, 0x60},  // black on brown
    {SectorState::NonScraped, 3, 0x30},  // black on cyan
    {SectorState::Bad, 4, 0x4F},         // white on red
};

const CellLook& Look(SectorState s) {
  for (const CellLook& l : kLooks) {
    if (l.state == s) return l;
  }
  // A state without an entry would be drawn as finished.
  return kLooks[0];
}

// Pads or cuts the text to exactly width characters, so that a shorter figure wipes out the longer
// one drawn before it.
std::string Fit(std::string text, int width) {
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// The pass is named just for copying and retrying, the phases that can run more than once.
std::string PhaseText(const RescueMap& map) {
  switch (map.phase) {
    case RescuePhase::Copying:
      return "copying, pass " + std::to_string(map.pass);
    case RescuePhase::Trimming:
      return "trimming";
    case RescuePhase::Scraping:
      return "scraping";
    case RescuePhase::Retrying:
      return "retrying, pass " + std::to_string(map.pass);
    case RescuePhase::Finished:
      break;
  }
  return "finished";
}

std::string Bytes(uint64_t sectors) {
  return ByteSizeText(sectors * pc::kSectorBytes);
}

// Ranks start at 0, finished, and each run can only raise those of the cells it touches. So one
// bad sector colours its whole cell, however many good ones share it. With 1000 sectors, sector
// 500 falls in cell 216, which is row 16 at the first text column.
void DrawBar(const RescueMap& map) {
  const uint64_t total = map.total();
  std::vector<int> rank(kBarCells, 0);
  // Cell c covers sectors c * total / cells up to (c + 1) * total / cells.
  const auto cellOf = [&](uint64_t lba) {
    const auto c =
        static_cast<int>(static_cast<double>(lba) / static_cast<double>(total) * kBarCells);
    // Keeps an index that rounds up to the cell count inside the vector.
    return std::min(c, kBarCells - 1);
  };
  map.ForEachRun([&](const SectorRun& run) {
    const int rankOfRun = Look(run.state).rank;
    // The run's last sector, not the one after it, or a run ending on a cell's edge would colour
    // the next cell too.
    const int last = cellOf(run.first + run.count - 1);
    for (int c = cellOf(run.first); c <= last; ++c) rank[c] = std::max(rank[c], rankOfRun);
  });
  for (int c = 0; c < kBarCells; ++c) {
    const CellLook& look = kLooks[rank[c]];
    PrintCharAt(kBarRow + c / kTextWidth, kTextColumn + c % kTextWidth,
                static_cast<char>(look.state), look.attribute);
  }
}

void DrawLegend() {
  int column = kTextColumn;
  const char* names[] = {"finished", "not tried", "not trimmed", "not scraped", "bad"};
  for (size_t i = 0; i < std::size(kLooks); ++i) {
    PrintCharAt(kLegendRow, column, static_cast<char>(kLooks[i].state), kLooks[i].attribute);
    const std::string name = std::string(" ") + names[i] + "  ";
    PrintAt(kLegendRow, column + 1, name, kText);
    column += 1 + static_cast<int>(name.size());
  }
}

// Writes all five rows, blank where there is no line, so nothing of an earlier text remains; lines
// past the fifth are dropped. A RescueSummary with a one-line message needs at most five.
void DrawLines(int row, const std::vector<std::string>& lines) {
  for (int i = 0; i < kFigureRows; ++i) {
    const std::string line = i < static_cast<int>(lines.size()) ? lines[i] : std::string();
    PrintAt(row + i, kTextColumn, Fit(line, kTextWidth), kText);
  }
}

// Lives for one run: RunRescue calls Progress and StopAsked from its own loop, so time spent here
// holds up the reading.
class RescueView : public RescueWatch {
 public:
  RescueView() : startTicks_(BiosTicks()) {}

  void Progress(const RescueMap& map, uint64_t readErrors) override {
    if (!started_) {
      started_ = true;
      // What a resumed map already held is taken at the first call, before this run reads
      // anything, so that the rate counts this run's sectors alone.
      startRescued_ = map.Sectors(SectorState::Finished);
      PrintAt(kDiskRow, kTextColumn,
              Fit("Disk:  " + std::to_string(map.total()) + " sectors (" + Bytes(map.total()) + ")",
                  kTextWidth),
              kText);
    }
    const uint32_t now = BiosTicks();
    // A figure drawn again within the same tick would change nothing a person can read.
    if (drawn_ && now == drawnTicks_ && map.phase == drawnPhase_) return;
    drawn_ = true;
    drawnTicks_ = now;
    drawnPhase_ = map.phase;
    Draw(map, readErrors, now);
  }

  // A release on the button, as the driver counts it (the key poll between two looks may
  // have taken the press, and the release can follow before the button sees the button
  // down), or Esc.
  bool StopAsked() override {
    const mouse::MouseRect button =
        mouse::CellsRect(kButtonRow, kButtonColumn, labels::kEndButton.Width(), 1);
    if (mouse::MouseReleasedInRect(button, 1)) return true;
    const std::string key = ReadKeyNoWait();
    // The length check keeps key[0] off an empty string and passes over keys that come as longer
    // strings. Any key but Esc is read here and dropped.
    return key.size() == 1 && key[0] == kEsc;
  }

  void Draw(const RescueMap& map, uint64_t readErrors, uint32_t now) const {
    const uint64_t rescued = map.Sectors(SectorState::Finished);
    const uint64_t bad = map.Sectors(SectorState::Bad);
    // Bad sectors are not counted as left, so during retries this can be 0, and the time left then
    // shows "-".
    const uint64_t left = map.total() - rescued - bad;
    // The rate is the average since the view was made, and is held at 0 for the first half second,
    // where a tiny divisor would give a wild figure. Going from 100 to 400 rescued sectors in 10
    // seconds is 30 sectors a second; 600 left then take 20 seconds.
    const double seconds = (now - startTicks_) / kTicksPerSecond;
    const double rate =
        seconds > 0.5 ? static_cast<double>(rescued - startRescued_) * pc::kSectorBytes / seconds
                      : 0;
    auto two = [](const std::string& a, const std::string& b) {
      return Fit(a, kSecondColumn - kTextColumn) + b;
    };
    DrawLines(
        kFiguresRow,
        {two("Pass:      " + PhaseText(map), "Position:  sector " + std::to_string(map.position)),
         two("Rescued:   " + Bytes(rescued), "Read errors: " + std::to_string(readErrors)),
         two("Bad:       " + Bytes(bad) + " in " + std::to_string(map.Runs(SectorState::Bad)) +
                 " areas",
             "Rate:      " +
                 (rate > 0 ? ByteSizeText(static_cast<uint64_t>(rate)) + "/s" : std::string("-"))),
         two("Left:      " + Bytes(left),
             "Time left: " + (rate > 0 && left > 0 ? DurationText(static_cast<double>(left) *
                                                                  pc::kSectorBytes / rate)
                                                   : std::string("-")))});
    DrawBar(map);
  }

 private:
  uint32_t startTicks_;
  bool started_ = false;
  uint64_t startRescued_ = 0;
  bool drawn_ = false;
  uint32_t drawnTicks_ = 0;
  RescuePhase drawnPhase_ = RescuePhase::Copying;
};

// "ab\nc" gives "ab" and "c": at goes 0, 3, 5 and passes the size of 4. Since at may equal the
// size, an empty text gives one empty line, and a closing newline gives an empty last line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

constexpr std::string_view kHelp[] = {
    "Esc          stop the rescue (the map is saved)",
    "Enter, Esc   leave, once it has ended",
};

// Polls the button and the keyboard in turn until one of them leaves. F1 help is answered here,
// not while the rescue runs.
void WaitToLeave() {
  for (;;) {
    if (ButtonClicked(kButtonRow, kButtonColumn, labels::kLeaveButton.Text(), kButtonKindRaised))
      return;
    const std::string key = ReadKeyNoWait();
    if (key == kKeyF1) ShowKeyHelp(kHelp);
    if (key.size() == 1 && (key[0] == kEnter || key[0] == kEsc)) return;
  }
}

}  // namespace

// 0 when every sector is in the image, 1 when the run ended with some missing, 2 when it was
// refused or failed, even if a failed run rescued sectors first.
int RescueExitStatus(const RescueOutcome& outcome) {
  switch (outcome.end) {
    case RescueEnd::AllRescued:
      return 0;
    case RescueEnd::SomeBad:
    case RescueEnd::Stopped:
      return 1;
    case RescueEnd::Refused:
    case RescueEnd::Failed:
      break;
  }
  return 2;
}

// Saves the screen area before drawing over it, then runs the whole rescue inside RunRescue, which
// draws through the view. The disk row stays empty until the first Progress, as the size is not
// known earlier; a refused job never fills it.
RescueOutcome RescueScreen(const RescueJob& job) {
  const SavedScreen saved(kTop, kLeft, kWidth + 2, kHeight + 1,
                          SavedScreen::Pointer::ShownByCaller);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  PrintAt(kTop, kLeft + (kWidth - 8) / 2, " Rescue ", kText);
  PrintAt(kImageRow, kTextColumn, Fit("Image: " + job.image, kTextWidth), kText);
  PrintAt(kMapRow, kTextColumn, Fit("Map:   " + job.map, kTextWidth), kText);
  DrawLegend();
  DrawButton(kButtonRow, kButtonColumn, labels::kEndButton.Text(), kButtonRaised);
  mouse::MouseShow();

  RescueView view;
  const RescueOutcome outcome = RunRescue(job, view);
  // The summary takes the place of the figures, while the bar stays as last drawn.
  DrawLines(kFiguresRow, SplitLines(RescueSummary(outcome)));
  DrawButton(kButtonRow, kButtonColumn, labels::kLeaveButton.Text(), kButtonRaised);
  WaitToLeave();
  saved.Restore();
  return outcome;
}

}  // namespace app
