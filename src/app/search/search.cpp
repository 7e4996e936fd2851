#include "app/search/search.h"

#include <algorithm>
#include <span>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/dos_file.h"
#include "app/file_errors.h"
#include "app/labels.h"
#include "app/search/quick_scan.h"
#include "app/search/search_pattern.h"
#include "app/search/search_results.h"
#include "door/dos_errors.h"
#include "hddll/disk_request.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/field_set.h"
#include "txtmode/line_edit.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 7, kLeft = 18, kWidth = 45, kHeight = 12;
// The window and its shadow.
constexpr int kSavedWidth = kWidth + 2, kSavedHeight = kHeight + 1;
constexpr double kSectorsPerMegabyte = 2048;
constexpr double kSectorsPerGigabyte = 2097152;
// Labels are block-0 glyphs shown black on grey; the marks and fields as in every dialog.
constexpr int kLabelAttribute = 0x7C;
constexpr int kGreyField = 0x07;
constexpr int kGreenField = 0x20;
constexpr int kButtonRow = 17;
constexpr int kEndColumn = 38;
constexpr int kProgressRow = 15, kProgressColumn = 30, kPercentColumn = 37;
constexpr int kFieldWidth = 10;
constexpr int kLabelColumn = 19;
// The title on the top border; its first glyph is the zone that opens the full view.
constexpr int kTitleColumn = 36;
constexpr int kFromMbRow = 8, kUnitsRow = 9, kTotalRow = 10;
// The brackets of the Txt and Num options, on the pattern's row.
constexpr int kOptionsRow = 11, kTxtColumn = 53, kNumColumn = 43;

// The controls in reading order; those of the full view are off until the title is clicked.
enum ControlId {
  kTitleZone = 1,
  kMbField,
  kPatternField,
  kNumOption,
  kTxtOption,
  kStartField,
  kEndField,
  kCountField,
  kFromFileButton,
  kStartButton,
  kEndButton,
  kLeaveButton,
};
// The MB field is edited by the dialog, which takes the focus off " 开始查找 " meanwhile.
constexpr Control kMbFieldControl = [] {
  Control c = FieldControl(kMbField, kFromMbRow, 21, kFieldWidth, kGreyField);
  c.editOnClick = false;
  return c;
}();
constexpr Control kControls[] = {
    // The title's first glyph, with nothing on screen to show that it reacts.
    ZoneControl(kTitleZone, kTop, kTitleColumn, 2),
    kMbFieldControl,
    FieldControl(kPatternField, 11, 28, kFieldWidth, kGreyField),
    OptionControl(kNumOption, kOptionsRow, kNumColumn + 1, kLabelAttribute),
    OptionControl(kTxtOption, kOptionsRow, kTxtColumn + 1, kLabelAttribute),
    FieldControl(kStartField, 12, 30, kFieldWidth, kGreenField),
    FieldControl(kEndField, 13, 32, kFieldWidth, kGreyField),
    FieldControl(kCountField, 14, 38, kFieldWidth, kGreenField),
    ButtonControl(kFromFileButton, 14, 53, labels::kFromFileButton),
    ButtonControl(kStartButton, kButtonRow, 23, labels::kStartSearchButton),
    ButtonControl(kEndButton, kButtonRow, kEndColumn, labels::kEndSearchButton),
    ButtonControl(kLeaveButton, kButtonRow, 53, labels::kLeaveButton),
};
constexpr std::string_view kHelp[] = {
    "Tab, Shift+Tab  next or previous control",
    "Left, Right     between the buttons",
    "Enter or typing edit the focused field (Enter ends it)",
    "Space, Enter    choose the focused option",
    "Enter           the focused button; on the title: all fields",
    "Esc             leave; while it searches: stop",
};
constexpr int kFullViewControls[] = {kPatternField, kNumOption,  kTxtOption,     kStartField,
                                     kEndField,     kCountField, kFromFileButton};

struct Text {
  int row, column;
  Label text;
};
// The full view's labels, all in kLabelAttribute.
constexpr Text kFullViewLabels[] = {
    {11, kLabelColumn, labels::kSearchPatternLabel},
    {12, kLabelColumn, labels::kSearchStartLabel},
    {13, kLabelColumn, labels::kSearchEndLabel},
    {14, kLabelColumn, labels::kSearchCountLabel},
};

enum class PatternSource { Default, Typed, File };

struct SearchState {
  float totalSectors = 0;
  uint64_t exactTotal = 0;
  double searchStart = 0;
  double searchEnd = 0;
  float searchCount = 0;
  PatternSource source = PatternSource::Default;
  std::string patternText;   // as typed
  std::string patternBytes;  // the default, or the file's first bytes
  PatternMode mode = PatternMode::Numbers;
  bool fullView = false;
  ProbeGeometry geometry;
};

void Notice(std::string text) {
  InputDialog(text, kDialogNotice);
}

void ShowValue(const FieldSet& controls, int id, double value, Precision precision) {
  controls.ShowValue(id, NumberText(value, precision));
}

void ShowPatternField(const SearchState& s, const FieldSet& controls) {
  const std::string& shown = s.source == PatternSource::Typed ? s.patternText : s.patternBytes;
  controls.ShowValue(kPatternField, shown.substr(0, kFieldWidth));
}

void DrawShortView(const SearchState& s, const FieldSet& controls) {
  PrintAt(kTop, kTitleColumn, labels::kSearchTitle.Text(), kLabelAttribute);
  PrintAt(kFromMbRow, kLabelColumn, labels::kSearchFromMb.Text(), kLabelAttribute);
  ShowValue(controls, kMbField, s.searchStart, Precision::Double);
  PrintAt(kUnitsRow, kLabelColumn, labels::kSearchUnits.Text(), kLabelAttribute);
  PrintAt(kTotalRow, kLabelColumn,
          std::string(labels::kSearchTotal.Text()) +
              NumberText(Floor(s.totalSectors / kSectorsPerGigabyte), Precision::Double) +
              "GB      " + std::string(labels::kSearchSectorCount.Text()) +
              NumberText(s.totalSectors, Precision::Single),
          kLabelAttribute);
}

void DrawFullView(const SearchState& s, FieldSet& controls) {
  const auto& [pattern, start, end, count] = kFullViewLabels;
  PrintAt(pattern.row, pattern.column, pattern.text.Text(), kLabelAttribute);
  ShowPatternField(s, controls);
  PrintAt(start.row, start.column, start.text.Text(), kLabelAttribute);
  ShowValue(controls, kStartField, s.searchStart, Precision::Double);
  PrintAt(end.row, end.column, end.text.Text(), kLabelAttribute);
  ShowValue(controls, kEndField, s.searchEnd, Precision::Double);
  PrintAt(count.row, count.column, count.text.Text(), kLabelAttribute);
  ShowValue(controls, kCountField, s.searchCount, Precision::Single);
  PrintAt(kOptionsRow, kTxtColumn, "[ ] Txt", kLabelAttribute);
  PrintAt(kOptionsRow, kNumColumn, "[ ] Num", kLabelAttribute);
  controls.Choose(kNumOption);
  controls.Draw(kFromFileButton, kButtonRaised);
}

// The first bytes of a file, at most max, through the DOS file services; a notice text
// when there are none.
std::string ReadFileStart(const std::string& name, size_t max, std::string& bytes) {
  DosFile file;
  if (const uint16_t error = file.Open(name, DosFile::kReadOnly)) return FileErrorText(error);
  bytes.assign(max, '\0');
  size_t got = 0;
  const uint16_t error =
      file.ReadAt(0, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), got);
  bytes.resize(error != 0 ? 0 : got);
  file.Close();
  if (error == pc::dos_error::kInsufficientMemory) return FileErrorText(error);
  if (error != 0) return "Cannot read the file";
  if (got == 0) return "The file is empty";
  return {};
}

void FromFile(SearchState& s, const FieldSet& controls) {
  std::string name;
  if (InputDialog(name, kDialogNumber) == 0) return;
  std::string bytes;
  const std::string error = ReadFileStart(name, kMaxPatternBytes, bytes);
  if (!error.empty()) {
    Notice(error);
    return;
  }
  s.source = PatternSource::File;
  s.patternBytes = bytes;
  ShowPatternField(s, controls);
}

// The pattern to search for, or a notice and nothing.
std::optional<std::string> Pattern(const SearchState& s) {
  if (s.source != PatternSource::Typed) return s.patternBytes;
  PatternParse p = ParsePattern(s.patternText, s.mode);
  if (!p.error.empty()) {
    Notice(p.error);
    return std::nullopt;
  }
  return p.bytes;
}

// The range cut to the disk, with a notice when it had to be; false when nothing of it
// lies on the disk.
bool CutToDisk(const SearchState& s, double& start, double& end) {
  start = s.searchStart;
  end = s.searchEnd;
  const double last = static_cast<double>(s.exactTotal) - 1;
  if (s.exactTotal == 0 || start > last) {
    Notice("Start is past the disk end");
    return false;
  }
  if (start < 0 || end > last) {
    start = std::max(start, 0.0);
    end = std::min(end, last);
    Notice("Range cut to the disk");
  }
  // An end typed below the start (or below the disk) leaves nothing to search.
  if (end < start) {
    Notice("End is before the start");
    return false;
  }
  return true;
}

}  // namespace

void SearchProgressLine::Begin(uint64_t) {
  SetConsoleColours(12, 7);
  SetTextCursor({.visible = false});
  SetTextCursor({.row = kProgressRow, .column = kProgressColumn});
  ConsolePrint(labels::kSearchingLine.Text(), true);
}

void SearchProgressLine::Percent(double p) {
  // The same text again would change nothing on the screen.
  if (p == shownPercent_) return;
  SetTextCursor({.row = kProgressRow, .column = kPercentColumn});
  ConsolePrint(NumberText(p, Precision::Double) + " ", true);
  shownPercent_ = p;
}

bool SearchProgressLine::StopAsked() {
  if (ButtonClicked(kButtonRow, kEndColumn, labels::kEndSearchButton.Text(), kButtonKindRaised)) {
    return true;
  }
  // Esc is the end button's key; other keys typed meanwhile go with the dialog.
  const std::string key = ReadKeyNoWait();
  return key.size() == 1 && key[0] == kEsc;
}

std::optional<double> PartitionSearch() {
  SearchState s;
  DiskLayoutTable layout;
  ReadDiskLayout(layout, kGeometryMode);
  s.totalSectors = layout.geometry.totalSectors;
  s.exactTotal = layout.exactTotal;
  s.geometry = {static_cast<uint64_t>(std::max(0.0f, layout.geometry.heads)),
                static_cast<uint64_t>(std::max(0.0f, layout.geometry.sectorsPerTrack))};
  // A disk smaller than a chunk is still searched from its first sector.
  s.searchEnd = s.exactTotal >= kChunkSectors ? static_cast<double>(s.exactTotal) - kChunkSectors
                : s.exactTotal > 0            ? 0
                                              : -kChunkSectors;
  s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1);
  s.patternBytes = kSignaturePattern;

  const SavedScreen saved(kTop, kLeft, kSavedWidth, kSavedHeight,
                          SavedScreen::Pointer::ShownByCaller);
  FieldSet controls(kControls);
  for (const int id : kFullViewControls) controls.Enable(id, false);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  DrawShortView(s, controls);
  controls.Draw(kStartButton, kButtonRaised);
  controls.Draw(kLeaveButton, kButtonRaised);
  controls.Draw(kEndButton, kButtonRaised);
  controls.Focus(kStartButton);
  controls.SetEscape(kLeaveButton);
  controls.SetHelp(kHelp);
  mouse::MouseShow();

  // The count always follows the start and the end; typing the count moves the end.
  auto recount = [&] { s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1); };
  for (;;) {
    const std::optional<FieldEvent> event = controls.PollInput();
    if (!event || event->Cancelled()) continue;
    switch (event->id) {
      case kMbField: {
        if (controls.Focused() == kStartButton) controls.Draw(kStartButton, kButtonRaised);
        const std::string text = controls.Edit(kMbField, event->firstKey);
        if (!LineEditCancelled(text)) {
          s.searchStart = Floor(TextToNumber(text) * kSectorsPerMegabyte);
          recount();
          if (s.fullView) {
            ShowValue(controls, kCountField, s.searchCount, Precision::Single);
            ShowValue(controls, kEndField, s.searchEnd, Precision::Double);
            ShowValue(controls, kStartField, s.searchStart, Precision::Double);
          }
        }
        controls.Focus(controls.Focused());
        break;
      }
      case kPatternField:
        s.source = PatternSource::Typed;
        s.patternText = event->text;
        break;
      case kStartField:
        s.searchStart = TextToNumber(event->text);
        recount();
        ShowValue(controls, kCountField, s.searchCount, Precision::Single);
        break;
      case kEndField:
        s.searchEnd = TextToNumber(event->text);
        recount();
        ShowValue(controls, kCountField, s.searchCount, Precision::Single);
        break;
      case kCountField:
        s.searchCount = static_cast<float>(TextToNumber(event->text));
        s.searchEnd = static_cast<double>(s.searchCount) - 1 + s.searchStart;
        ShowValue(controls, kEndField, s.searchEnd, Precision::Double);
        break;
      case kTxtOption:
      case kNumOption:
        s.mode = event->id == kTxtOption ? PatternMode::Text : PatternMode::Numbers;
        controls.Choose(event->id);
        break;
      case kFromFileButton:
        FromFile(s, controls);
        break;
      case kStartButton: {
        const std::optional<std::string> pattern = Pattern(s);
        double start = 0, end = 0;
        if (!pattern || !CutToDisk(s, start, end)) break;
        const auto full = [&] {
          SearchProgressLine line;
          return ScanDisk(*pattern, start, end, s.exactTotal, line);
        };
        // The whole disk for 55h AAh: the quick pass first, the full scan on request.
        const bool wholeDisk =
            start == 0 && end + kChunkSectors >= static_cast<double>(s.exactTotal);
        if (*pattern != kSignaturePattern || !wholeDisk) {
          const SearchResult result = full();
          saved.Restore();
          return ShowSearchResults(result);
        }
        SearchProgressLine line;
        const SearchResult quick = QuickScan(s.exactTotal, s.geometry, line);
        // The list over the dialog: the full scan, when asked for, runs in the dialog again.
        bool fullAsked = false;
        const std::optional<double> chosen = ShowSearchResults(quick, &fullAsked);
        if (!fullAsked) {
          saved.Restore();
          return chosen;
        }
        const SearchResult result = full();
        saved.Restore();
        return ShowSearchResults(result);
      }
      case kLeaveButton:
      case kEndButton:
        saved.Restore();
        return std::nullopt;
      case kTitleZone:
        s.fullView = true;
        for (const int id : kFullViewControls) controls.Enable(id, true);
        s.mode = PatternMode::Numbers;  // the full view comes with the mark on Num
        DrawFullView(s, controls);
        break;
      default:
        break;
    }
  }
}

}  // namespace app
