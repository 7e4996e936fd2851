// The list of what the search found: each candidate sector with what it is, or each
// match of another pattern; a chosen line is opened in the sector viewer, and marked
// volumes become a new partition table.

#include "app/search/search_results.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/labels.h"
#include "app/search/listing.h"
#include "app/search/rebuild.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/key_help.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 3, kLeft = 5, kWidth = 72, kHeight = 20;
constexpr int kTitleColumn = 37;
constexpr int kHeaderRow = 4;
constexpr int kListRow = 5, kListLines = 13;
constexpr int kLineColumn = 6, kLineWidth = 68;
constexpr int kArrowColumn = 75;
constexpr int kNoteRow = 18;
constexpr int kButtonRow = 21, kViewColumn = 20, kWriteColumn = 35, kLeaveColumn = 52;
constexpr std::string_view kWriteButton = " Write table ";
constexpr int kFullColumn = 6;
constexpr std::string_view kFullButton = " Full scan ";
constexpr int kTextAttribute = 0x70;
constexpr int kChosenAttribute = 0x0F;
constexpr int kTitleAttribute = 0x7C;
constexpr char kArrowUp = 0x1E, kArrowDown = 0x1F;

class ResultList {
 public:
  explicit ResultList(Listing listing) : l_(std::move(listing)) {}

  void Draw() {
    for (int i = 0; i < kListLines; ++i) {
      const size_t at = static_cast<size_t>(top_ + i);
      const bool shown = at < l_.lines.size();
      const std::string text = Fit(shown ? l_.lines[at] : std::string(), kLineWidth);
      PrintAt(kListRow + i, kLineColumn, text,
              shown && at == static_cast<size_t>(chosen_) ? kChosenAttribute : kTextAttribute);
    }
    if (l_.lines.empty()) PrintAt(kListRow, kLineColumn + 2, "Nothing found.", kTextAttribute);
    const bool scrolls = Count() > kListLines;
    PrintAt(kListRow, kArrowColumn, std::string(1, scrolls ? kArrowUp : ' '), kTextAttribute);
    PrintAt(kListRow + kListLines - 1, kArrowColumn, std::string(1, scrolls ? kArrowDown : ' '),
            kTextAttribute);
  }

  // Another listing of the same result, from its top.
  void Replace(Listing listing) {
    l_ = std::move(listing);
    top_ = chosen_ = 0;
    Draw();
  }
  // The same lines with their marks changed: the view stays where it is.
  void Update(Listing listing) {
    l_ = std::move(listing);
    Draw();
  }
  int ChosenVolume() const {
    return chosen_ < Count() ? l_.volumes[static_cast<size_t>(chosen_)] : -1;
  }

  // Moves the chosen line by delta, keeping it in view.
  void Move(int delta) {
    if (Count() == 0) return;
    chosen_ = std::clamp(chosen_ + delta, 0, Count() - 1);
    if (chosen_ < top_) top_ = chosen_;
    if (chosen_ >= top_ + kListLines) top_ = chosen_ - kListLines + 1;
    Draw();
  }

  // Scrolls the view by delta lines; the chosen line stays on screen.
  void Scroll(int delta) {
    if (Count() == 0) return;
    top_ = std::clamp(top_ + delta, 0, std::max(0, Count() - kListLines));
    chosen_ = std::clamp(chosen_, top_, std::min(Count() - 1, top_ + kListLines - 1));
    Draw();
  }

  // The sector of the line at list row i (from 0), if one is shown there.
  std::optional<double> SectorAt(int i) const { return SectorOfLine(top_ + i); }
  std::optional<double> ChosenSector() const { return SectorOfLine(chosen_); }

  int Count() const { return static_cast<int>(l_.lines.size()); }
  const Listing& listing() const { return l_; }

 private:
  std::optional<double> SectorOfLine(int at) const {
    if (at < 0 || at >= Count()) return std::nullopt;
    return static_cast<double>(l_.sectors[static_cast<size_t>(at)]);
  }

  Listing l_;
  int top_ = 0;
  int chosen_ = 0;
};

void Notice(std::string text) {
  InputDialog(text, kDialogNotice);
}

constexpr std::string_view kTableHelp[] = {
    "Tab        MBR or GPT",
    "Up, Down   more entries; PgUp, PgDn",
    "W, Enter   write the table (asks first, starting on no)",
    "Esc        back to the list",
};
constexpr std::string_view kHelp[] = {
    "Up, Down, PgUp, PgDn  choose a line; Home, End",
    "Enter             open the chosen line's sector",
    "Space             mark a volume for a new table",
    "W                 show the marked volumes' table, write it",
    "B                 list or hide the other boot sectors",
    "F                 after a quick pass: search every sector",
    "Esc               back",
};

// The table the marked volumes make, shown entry by entry over the list; Tab switches
// between MBR and GPT, W (or Enter) asks and writes, Esc goes back. True when written.
bool ProposeTable(const Findings& f, const std::vector<bool>& marks, uint64_t total) {
  // Over the list's buttons too.
  constexpr int kPlanTop = 4, kPlanLeft = 3, kPlanWidth = 76, kPlanHeight = 19;
  constexpr int kLinesRow = 6, kLines = 13;  // under the heading, above the keys' line
  std::vector<size_t> chosen;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i]) chosen.push_back(i);
  }
  int top = 0;  // the first entry in view
  const ReadSectors read = DiskSectors();
  TableKind kind = ProposedKind(f, total);
  TablePlan plan = PlanTable(f, chosen, kind, total, read);
  if (!plan.refusal.empty()) {
    // What one kind cannot hold (past an MBR's reach) the other may.
    const TableKind other = kind == TableKind::Gpt ? TableKind::Mbr : TableKind::Gpt;
    TablePlan instead = PlanTable(f, chosen, other, total, read);
    if (!instead.refusal.empty()) {
      Notice(plan.refusal);
      return false;
    }
    kind = other;
    plan = std::move(instead);
  }
  const SavedScreen saved(kPlanTop, kPlanLeft, kPlanWidth + 2, kPlanHeight + 1,
                          SavedScreen::Pointer::ShownByCaller);
  const auto draw = [&] {
    DrawWindow(kPlanTop, kPlanLeft, kPlanWidth, kPlanHeight, kWindowRaisedDialog);
    std::string title = kind == TableKind::Gpt ? " New GPT " : " New MBR ";
    if (plan.restored) title = " GPT restored from the one found ";
    PrintAt(kPlanTop, kPlanLeft + (kPlanWidth - static_cast<int>(title.size())) / 2, title,
            kTitleAttribute);
    const std::vector<std::string> lines =
        plan.refusal.empty() ? PlanLines(plan) : std::vector<std::string>{};
    const int entries = std::max(0, static_cast<int>(lines.size()) - 1);
    top = std::clamp(top, 0, std::max(0, entries - kLines));
    PrintAt(kLinesRow - 1, kPlanLeft + 1, Fit(lines.empty() ? "" : lines[0], kPlanWidth - 2),
            kTextAttribute);
    for (int i = 0; i < kLines; ++i) {
      const size_t at = static_cast<size_t>(top + i + 1);
      PrintAt(kLinesRow + i, kPlanLeft + 1, Fit(at < lines.size() ? lines[at] : "", kPlanWidth - 2),
              kTextAttribute);
    }
    // Every entry can be brought into view: the arrows say where more are.
    PrintAt(kLinesRow, kPlanLeft + kPlanWidth - 2, std::string(1, top > 0 ? kArrowUp : ' '),
            kTextAttribute);
    PrintAt(kLinesRow + kLines - 1, kPlanLeft + kPlanWidth - 2,
            std::string(1, top + kLines < entries ? kArrowDown : ' '), kTextAttribute);
    PrintAt(kPlanTop + kPlanHeight - 3, kPlanLeft + 1,
            Fit(plan.refusal.empty() ? "W writes it, Tab: MBR or GPT, Up, Down: more, Esc: back"
                                     : plan.refusal,
                kPlanWidth - 2),
            kTextAttribute);
  };
  draw();
  mouse::MouseShow();
  bool written = false;
  for (;;) {
    const std::string k = ReadKeyNoWait();
    if (k.size() == 1 && k[0] == kEsc) break;
    if (k == kKeyF1) ShowKeyHelp(kTableHelp);
    const int step = k == kKeyUp     ? -1
                     : k == kKeyDown ? 1
                     : k == kKeyPgUp ? -kLines
                     : k == kKeyPgDn ? kLines
                                     : 0;
    if (step != 0) {
      top += step;
      draw();
    }
    if (k.size() == 1 && k[0] == '\t') {
      kind = kind == TableKind::Gpt ? TableKind::Mbr : TableKind::Gpt;
      plan = PlanTable(f, chosen, kind, total, read);
      draw();
    }
    const bool write = k.size() == 1 && (k[0] == 'w' || k[0] == 'W' || k[0] == kEnter);
    if (!write || !plan.refusal.empty()) continue;
    if (k[0] == kEnter) WaitForEnterReleased();
    std::string question = "Write this table?";
    if (InputDialog(question, kDialogYesNo, DialogFocus::No) == 0) continue;
    const std::string failed = WritePlan(plan);
    Notice(failed.empty() ? "Table written" : failed);
    written = failed.empty();
    break;
  }
  saved.Restore();
  return written;
}

}  // namespace

std::optional<double> ShowSearchResults(const SearchResult& found, bool* fullAsked) {
  SearchResult result = found;
  std::vector<bool> marks = result.signature ? InitialMarks(result.findings) : std::vector<bool>{};
  bool showBootCode = false;
  ResultList list(MakeListing(result, showBootCode, marks));
  const auto drawNote = [&] {
    const std::string code = BootCodeText(result, showBootCode, true);
    PrintAt(kNoteRow, kLineColumn,
            Fit(Fit(list.listing().note, kLineWidth - code.size()) + code, kLineWidth),
            kTextAttribute);
  };
  // The disk's current table, on the window's top edge at the right: the edge drawn
  // again first, for a shorter name after a longer one.
  const auto drawTable = [&] {
    const std::string& table = list.listing().table;
    if (table.empty()) return;
    constexpr int kColumn = kLeft + kWidth - 21;
    const int edge = ReadCellCharacter(kTop, kLeft + 1),
              edgeAttribute = ReadCellAttribute(kTop, kLeft + 1);
    FillBox(kTop, kColumn, 19, 1, edge, edgeAttribute);
    PrintAt(kTop, kColumn, " " + table + " ", kTitleAttribute);
  };
  const SavedScreen saved(kTop, kLeft, kWidth + 2, kHeight + 1,
                          SavedScreen::Pointer::ShownByCaller);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  PrintAt(kTop, kTitleColumn, labels::kSearchTitle.Text(), kTitleAttribute);
  PrintAt(kHeaderRow, kLineColumn, Fit(list.listing().header, kLineWidth), kTextAttribute);
  drawTable();
  list.Draw();
  drawNote();
  const bool offersFull = result.quick && fullAsked != nullptr;
  const auto drawSummary = [&] {
    PrintAt(kNoteRow + 1, kLineColumn,
            Fit(Summary(result) + (offersFull ? "; F: full scan" : ""), kLineWidth),
            kTextAttribute);
    PrintAt(kNoteRow + 2, kLineColumn, Fit(UnreadableText(result), kLineWidth), kTextAttribute);
  };
  drawSummary();
  DrawButton(kButtonRow, kViewColumn, labels::kViewSectorButton.Text(), kButtonRaised);
  if (result.signature) DrawButton(kButtonRow, kWriteColumn, kWriteButton, kButtonRaised);
  DrawButton(kButtonRow, kLeaveColumn, labels::kLeaveButton.Text(), kButtonRaised);
  if (offersFull) DrawButton(kButtonRow, kFullColumn, kFullButton, kButtonRaised);
  SetTextCursor({.visible = false});
  mouse::MouseShow();

  const std::string lineZone(kLineWidth, ' ');
  std::optional<double> chosen;
  for (;;) {
    const std::string k = ReadKeyNoWait();
    if (k.size() == 1 && k[0] == kEsc) break;
    if (k.size() == 1 && k[0] == kEnter && list.Count() > 0) {
      // Let go of Enter first, so the viewer does not take it for its own.
      WaitForEnterReleased();
      chosen = list.ChosenSector();
      break;
    }
    if (k.size() == 1 && (k[0] == 'b' || k[0] == 'B') &&
        !BootCodeText(result, false, false).empty()) {
      showBootCode = !showBootCode;
      list.Replace(MakeListing(result, showBootCode, marks));
      drawNote();
    }
    // Space marks the chosen volume for a new table, or takes its mark away.
    if (k == " " && result.signature) {
      const int v = list.ChosenVolume();
      if (v >= 0 && Markable(result.findings.volumes[static_cast<size_t>(v)])) {
        marks[static_cast<size_t>(v)] = !marks[static_cast<size_t>(v)];
        list.Update(MakeListing(result, showBootCode, marks));
      }
    }
    const bool writeAsked = result.signature && ((k.size() == 1 && (k[0] == 'w' || k[0] == 'W')) ||
                                                 ButtonClicked(kButtonRow, kWriteColumn,
                                                               kWriteButton, kButtonKindRaised));
    if (writeAsked && ProposeTable(result.findings, marks, result.diskSectors)) {
      // The list's marks now show the table just written.
      MarkCurrentTable(result.findings, result.diskSectors, DiskSectors());
      list.Update(MakeListing(result, showBootCode, marks));
      drawTable();
      drawNote();
    }
    if (offersFull && ((k.size() == 1 && (k[0] == 'f' || k[0] == 'F')) ||
                       ButtonClicked(kButtonRow, kFullColumn, kFullButton, kButtonKindRaised))) {
      // Every sector, in the dialog: what the quick pass found is found again, with the rest.
      *fullAsked = true;
      break;
    }
    if (k == kKeyF1) ShowKeyHelp(kHelp);
    if (k == kKeyUp) list.Move(-1);
    if (k == kKeyDown) list.Move(1);
    if (k == kKeyPgUp) list.Move(-kListLines);
    if (k == kKeyPgDn) list.Move(kListLines);
    if (k == std::string{'\0', 71}) list.Move(-list.Count());  // Home
    if (k == std::string{'\0', 79}) list.Move(list.Count());   // End
    bool done = false;
    for (int i = 0; i < kListLines && i < list.Count(); ++i) {
      if (ButtonClicked(kListRow + i, kLineColumn, lineZone, kButtonKindZone)) {
        chosen = list.SectorAt(i);
        done = chosen.has_value();
        break;
      }
    }
    if (done) break;
    if (ButtonClicked(kListRow, kArrowColumn, std::string(1, kArrowUp), kButtonKindZone))
      list.Scroll(-1);
    if (ButtonClicked(kListRow + kListLines - 1, kArrowColumn, std::string(1, kArrowDown),
                      kButtonKindZone)) {
      list.Scroll(1);
    }
    if (ButtonClicked(kButtonRow, kViewColumn, labels::kViewSectorButton.Text(),
                      kButtonKindRaised) &&
        list.Count() > 0) {
      chosen = list.ChosenSector();
      break;
    }
    if (ButtonClicked(kButtonRow, kLeaveColumn, labels::kLeaveButton.Text(), kButtonKindRaised))
      break;
  }
  saved.Restore();
  return chosen;
}

}  // namespace app
