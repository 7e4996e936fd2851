// The list of what the search found: each candidate sector with what it is, or each
// match of another pattern; a chosen line is opened in the sector viewer.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/labels.h"
#include "app/search/search.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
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
constexpr int kButtonRow = 21, kViewColumn = 20, kLeaveColumn = 52;
constexpr int kTextAttribute = 0x70;
constexpr int kChosenAttribute = 0x0F;
constexpr int kTitleAttribute = 0x7C;
constexpr char kArrowUp = 0x1E, kArrowDown = 0x1F;

std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string SizeText(uint64_t sectors) {
  if (sectors == 0) return {};
  char out[32];
  const double mb = static_cast<double>(sectors) / 2048;
  if (mb < 1024) {
    std::snprintf(out, sizeof out, "%.1f MB", mb);
  } else {
    std::snprintf(out, sizeof out, "%.2f GB", mb / 1024);
  }
  return out;
}

// Pieces appended one after another: GCC 12 at -O3 misreads a chain of + on temporaries
// as an overlapping copy.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out.append(p);
  return out;
}

struct Listing {
  std::vector<std::string> lines;
  std::vector<uint64_t> sectors;
  std::string header;
  std::string note;
};

void Add(Listing& out, std::string line, uint64_t sector) {
  out.lines.push_back(Fit(std::move(line), kLineWidth));
  out.sectors.push_back(sector);
}

// A volume or table: mark, first sector, kind, exact sectors, size, label and notes.
std::string VolumeLine(const Volume& v) {
  const Found& f = v.what;
  std::string notes = f.label;
  const auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : " ") + n; };
  if (f.fromBackup) note("[from backup]");
  if (v.sizeToNext) note("[to next]");
  if (f.kind == VolumeKind::Gpt || (notes.empty() && !IsTable(f.kind))) note(f.uuid);
  return Cat({v.inTable ? "*" : " ", RightAligned(std::to_string(f.first), 11), "  ",
              Fit(std::string(KindName(f.kind)), 6), " ",
              RightAligned(f.sectors != 0 ? std::to_string(f.sectors) : "", 12), " ",
              RightAligned(SizeText(f.sectors), 9), "  ", notes});
}

// An entry of a table, under its table's line: its first sector, in absolute sectors,
// under the volumes' first sectors, its number where their kind stands; never cut short.
std::string RowLine(const TableRow& r) {
  char type[8];
  std::snprintf(type, sizeof type, "%02Xh", r.type);
  std::string what =
      r.typeName.empty() ? (r.link ? std::string("next EBR") : std::string(type)) : r.typeName;
  if (!r.name.empty()) what = Cat({what, " \"", r.name, "\""});
  return Cat({" ", RightAligned(std::to_string(r.first), 11), "  ",
              Fit(Cat({" ", std::to_string(r.index), ":"}), 6), " ",
              RightAligned(std::to_string(r.sectors), 12), " ",
              RightAligned(SizeText(r.sectors), 9), "  ", what});
}

std::string TableText(const Findings& f) {
  std::string text = Cat({"Table: ", f.table == TableKind::None  ? "none"
                                     : f.table == TableKind::Mbr ? "MBR"
                                                                 : "GPT"});
  if (f.tableFromBackup) text += " (backup)";
  return text;
}

Listing MakeListing(const SearchResult& r, bool showBootCode) {
  Listing out;
  if (r.signature) {
    const Findings& f = r.findings;
    out.header = Cat({" ", RightAligned("Sector", 11), "  Kind   ", RightAligned("Sectors", 12),
                      " ", RightAligned("Size", 9), "  Label"});
    const std::string table = TableText(f);
    out.header = Fit(out.header, kLineWidth - table.size()) + table;
    std::vector<uint64_t> code = showBootCode ? f.bootCode : std::vector<uint64_t>{};
    auto nextCode = code.begin();
    for (const Volume& v : f.volumes) {
      for (; nextCode != code.end() && *nextCode < v.what.first; ++nextCode)
        Add(out,
            Cat({" ", RightAligned(std::to_string(*nextCode), 11), "  ",
                 KindName(VolumeKind::BootCode)}),
            *nextCode);
      Add(out, VolumeLine(v), v.what.kind == VolumeKind::Gpt ? v.what.at : v.what.first);
      for (const TableRow& row : v.rows) Add(out, RowLine(row), row.first);
    }
    for (; nextCode != code.end(); ++nextCode)
      Add(out,
          Cat({" ", RightAligned(std::to_string(*nextCode), 11), "  ",
               KindName(VolumeKind::BootCode)}),
          *nextCode);
    // Said only where a line carries the mark: without a table it would send a person
    // looking for one.
    if (std::any_of(f.volumes.begin(), f.volumes.end(), [](const Volume& v) { return v.inTable; }))
      out.note = "* in the disk's current table";
  } else {
    out.header = "  Sector      Offset";
    for (const PatternMatch& m : r.matches) {
      char offset[32];
      std::snprintf(offset, sizeof offset, "%u (%03Xh)", m.offset, m.offset);
      std::string line(1, ' ');
      line += RightAligned(std::to_string(m.lba), 11);
      line += "  ";
      line += offset;
      Add(out, line, m.lba);
    }
  }
  return out;
}

std::string Summary(const SearchResult& r) {
  const uint64_t listed = r.signature ? r.findings.volumes.size() : r.matches.size();
  std::string text = std::to_string(listed);
  text += r.signature ? " candidate" : " match";
  if (listed != 1) text += r.signature ? "s" : "es";
  if (r.unlisted > 0) text += " (" + std::to_string(r.unlisted) + " more not listed)";
  text += " in " + std::to_string(r.sectorsSearched) + " sectors";
  if (r.stopped) text += ", stopped after sector " + std::to_string(r.stoppedAfter);
  return text;
}

// The sectors with 55h AAh that are none of the known structures: counted, and shown
// among the lines on a key.
std::string BootCodeText(const SearchResult& r, bool shown) {
  if (!r.signature || r.findings.bootCode.empty()) return {};
  const size_t n = r.findings.bootCode.size();
  return Cat({std::to_string(n), " other boot sector", n == 1 ? "" : "s",
              shown ? " listed, B hides" : ", B lists them"});
}

std::string UnreadableText(const SearchResult& r) {
  if (r.unreadableChunks == 0) return {};
  std::string text = "Unreadable: " + std::to_string(r.unreadableChunks) + " chunk" +
                     (r.unreadableChunks == 1 ? "" : "s") + " at";
  for (const uint64_t lba : r.unreadableAt) {
    text += ' ';
    text += std::to_string(lba);
  }
  if (r.unreadableChunks > r.unreadableAt.size()) text += " ...";
  return text;
}

class ResultList {
 public:
  explicit ResultList(Listing listing) : l_(std::move(listing)) {}

  void Draw() {
    for (int i = 0; i < kListLines; ++i) {
      const size_t at = static_cast<size_t>(top_ + i);
      const bool shown = at < l_.lines.size();
      const std::string text = shown ? l_.lines[at] : std::string(kLineWidth, ' ');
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

}  // namespace

std::optional<double> ShowSearchResults(const SearchResult& result) {
  bool showBootCode = false;
  ResultList list(MakeListing(result, showBootCode));
  const auto drawNote = [&] {
    const std::string code = BootCodeText(result, showBootCode);
    PrintAt(kNoteRow, kLineColumn,
            Fit(Fit(list.listing().note, kLineWidth - code.size()) + code, kLineWidth),
            kTextAttribute);
  };
  const SavedScreen saved(kTop, kLeft, kWidth + 2, kHeight + 1,
                          SavedScreen::Pointer::ShownByCaller);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  PrintAt(kTop, kTitleColumn, labels::kSearchTitle.Text(), kTitleAttribute);
  PrintAt(kHeaderRow, kLineColumn, Fit(list.listing().header, kLineWidth), kTextAttribute);
  list.Draw();
  drawNote();
  PrintAt(kNoteRow + 1, kLineColumn, Fit(Summary(result), kLineWidth), kTextAttribute);
  PrintAt(kNoteRow + 2, kLineColumn, Fit(UnreadableText(result), kLineWidth), kTextAttribute);
  DrawButton(kButtonRow, kViewColumn, labels::kViewSectorButton.Text(), kButtonRaised);
  DrawButton(kButtonRow, kLeaveColumn, labels::kLeaveButton.Text(), kButtonRaised);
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
    if (k.size() == 1 && (k[0] == 'b' || k[0] == 'B') && !BootCodeText(result, false).empty()) {
      showBootCode = !showBootCode;
      list.Replace(MakeListing(result, showBootCode));
      drawNote();
    }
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
