#include "app/search/search.h"

#include <algorithm>
#include <span>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/dos_file.h"
#include "app/labels.h"
#include "app/search/search_pattern.h"
#include "door/dos_errors.h"
#include "hddll/disk_request.h"
#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/line_edit.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 7, kLeft = 18, kWidth = 45, kHeight = 12;
constexpr int kSavedWidth = 47, kSavedHeight = 13;
constexpr double kSectorsPerMegabyte = 2048;
constexpr double kSectorsPerGigabyte = 2097152;
constexpr int kLabelAttribute = 0x7C;
constexpr int kButtonRow = 17;
constexpr int kStartColumn = 23, kEndColumn = 38, kLeaveColumn = 53;
constexpr int kMarkAttribute = 0x70;
constexpr char kMark = 7;
constexpr int kTxtMarkColumn = 54, kNumMarkColumn = 44;
constexpr int kProgressRow = 15, kProgressColumn = 30, kPercentColumn = 37;
constexpr int kFromFileRow = 14, kFromFileColumn = 53;

struct Field {
  int row, column, attribute;
};
constexpr Field kMbField{8, 21, 0x07};
constexpr Field kPatternField{11, 28, 0x07};
constexpr Field kStartField{12, 30, 0x20};
constexpr Field kEndField{13, 32, 0x07};
constexpr Field kCountField{14, 38, 0x20};
constexpr int kFieldWidth = 10;
const std::string kFieldBlanks(kFieldWidth, ' ');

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
};

void Notice(std::string text) {
  InputDialog(text, kDialogNotice);
}

bool Clicked(const Field& f) {
  return ButtonClicked(f.row, f.column, kFieldBlanks, kButtonKindZone);
}

std::string Edit(const Field& f) {
  return LineEdit(f.row, f.column, kFieldWidth, f.attribute);
}

void ShowValue(const Field& f, double value, Precision precision) {
  PrintAt(f.row, f.column, kFieldBlanks, f.attribute);
  PrintAt(f.row, f.column, NumberText(value, precision), f.attribute);
}

void ShowPatternField(const SearchState& s) {
  PrintAt(kPatternField.row, kPatternField.column, kFieldBlanks, kPatternField.attribute);
  const std::string& shown = s.source == PatternSource::Typed ? s.patternText : s.patternBytes;
  PrintAt(kPatternField.row, kPatternField.column, shown.substr(0, kFieldWidth),
          kPatternField.attribute);
}

void ShowMode(PatternMode mode) {
  const bool text = mode == PatternMode::Text;
  PrintAt(11, text ? kNumMarkColumn : kTxtMarkColumn, " ", kLabelAttribute);
  PrintAt(11, text ? kTxtMarkColumn : kNumMarkColumn, std::string(1, kMark), kMarkAttribute);
}

void DrawShortView(const SearchState& s) {
  PrintAt(7, 36, labels::kSearchTitle, kLabelAttribute);
  PrintAt(8, 19, labels::kSearchFromMb, kLabelAttribute);
  ShowValue(kMbField, s.searchStart, Precision::Double);
  PrintAt(9, 19, labels::kSearchUnits, kLabelAttribute);
  PrintAt(10, 19,
          std::string(labels::kSearchTotal) +
              NumberText(Floor(s.totalSectors / kSectorsPerGigabyte), Precision::Double) +
              "GB      " + std::string(labels::kSearchSectorCount) +
              NumberText(s.totalSectors, Precision::Single),
          kLabelAttribute);
}

void DrawFullView(const SearchState& s) {
  PrintAt(11, 19, labels::kSearchPatternLabel, kLabelAttribute);
  ShowPatternField(s);
  PrintAt(12, 19, labels::kSearchStartLabel, kLabelAttribute);
  ShowValue(kStartField, s.searchStart, Precision::Double);
  PrintAt(13, 19, labels::kSearchEndLabel, kLabelAttribute);
  ShowValue(kEndField, s.searchEnd, Precision::Double);
  PrintAt(14, 19, labels::kSearchCountLabel, kLabelAttribute);
  ShowValue(kCountField, s.searchCount, Precision::Single);
  PrintAt(11, 53, "[ ] Txt", kLabelAttribute);
  PrintAt(11, 43, "[ ] Num", kLabelAttribute);
  ShowMode(PatternMode::Numbers);
  DrawButton(kFromFileRow, kFromFileColumn, labels::kFromFileButton, kButtonRaised);
}

// The first bytes of a file, at most max, through the DOS file services; a notice text
// when there are none.
std::string ReadFileStart(const std::string& name, size_t max, std::string& bytes) {
  DosFile file;
  switch (file.Open(name, DosFile::kReadOnly)) {
    case 0:
      break;
    case pc::dos_error::kInsufficientMemory:
      return "Out of memory";
    case pc::dos_error::kFileNotFound:
    case pc::dos_error::kPathNotFound:
    case pc::dos_error::kInvalidDrive:
      return "No such file";
    case pc::dos_error::kIsDirectory:
      return "That is a directory";
    case pc::dos_error::kAccessDenied:
      return "No permission to read it";
    case pc::dos_error::kUntrustedLink:
      return "Link of another user: not followed";
    default:
      return "Cannot open the file";
  }
  bytes.assign(max, '\0');
  size_t got = 0;
  const uint16_t error =
      file.ReadAt(0, std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), got);
  bytes.resize(error != 0 ? 0 : got);
  file.Close();
  if (error == pc::dos_error::kInsufficientMemory) return "Out of memory";
  if (error != 0) return "Cannot read the file";
  if (got == 0) return "The file is empty";
  return {};
}

void FromFile(SearchState& s) {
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
  ShowPatternField(s);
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
  ConsolePrint(labels::kSearchingLine, true);
}

void SearchProgressLine::Percent(double p) {
  // The same text again would change nothing on the screen.
  if (p == shownPercent_) return;
  SetTextCursor({.row = kProgressRow, .column = kPercentColumn});
  ConsolePrint(NumberText(p, Precision::Double) + " ", true);
  shownPercent_ = p;
}

bool SearchProgressLine::StopAsked() {
  return ButtonClicked(kButtonRow, kEndColumn, labels::kEndSearchButton, kButtonKindRaised);
}

std::optional<double> PartitionSearch() {
  SearchState s;
  DiskLayoutTable layout;
  ReadDiskLayout(layout, kGeometryMode);
  s.totalSectors = layout[kTotalSectorsSlot];
  s.exactTotal = layout.exactTotal;
  // A disk smaller than a chunk is still searched from its first sector.
  s.searchEnd = s.exactTotal >= kChunkSectors ? static_cast<double>(s.exactTotal) - kChunkSectors
                : s.exactTotal > 0            ? 0
                                              : -kChunkSectors;
  s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1);
  s.patternBytes = kSignaturePattern;

  const SavedScreen saved(kTop, kLeft, kSavedWidth, kSavedHeight,
                          SavedScreen::Pointer::ShownByCaller);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  DrawShortView(s);
  DrawButton(kButtonRow, kStartColumn, labels::kStartSearchButton, kButtonRaised);
  DrawButton(kButtonRow, kLeaveColumn, labels::kLeaveButton, kButtonRaised);
  DrawButton(kButtonRow, kEndColumn, labels::kEndSearchButton, kButtonRaised);
  DrawButton(kButtonRow, kStartColumn, labels::kStartSearchButton, kButtonFocused);
  mouse::MouseShow();

  auto close = [&] { saved.Restore(); };
  for (;;) {
    if (Clicked(kMbField)) {
      DrawButton(kButtonRow, kStartColumn, labels::kStartSearchButton, kButtonRaised);
      const std::string text = Edit(kMbField);
      if (!LineEditCancelled(text)) {
        s.searchStart = Floor(TextToNumber(text) * kSectorsPerMegabyte);
        s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1);
        if (s.fullView) {
          ShowValue(kCountField, s.searchCount, Precision::Single);
          ShowValue(kEndField, s.searchEnd, Precision::Double);
          ShowValue(kStartField, s.searchStart, Precision::Double);
        }
      }
      DrawButton(kButtonRow, kStartColumn, labels::kStartSearchButton, kButtonFocused);
    }
    if (s.fullView) {
      if (Clicked(kPatternField)) {
        const std::string text = Edit(kPatternField);
        if (!LineEditCancelled(text)) {
          s.source = PatternSource::Typed;
          s.patternText = text;
        }
      }
      if (Clicked(kStartField)) {
        const std::string text = Edit(kStartField);
        if (!LineEditCancelled(text)) {
          s.searchStart = TextToNumber(text);
          s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1);
          ShowValue(kCountField, s.searchCount, Precision::Single);
        }
      }
      if (Clicked(kEndField)) {
        const std::string text = Edit(kEndField);
        if (!LineEditCancelled(text)) {
          s.searchEnd = TextToNumber(text);
          s.searchCount = static_cast<float>(s.searchEnd - s.searchStart + 1);
          ShowValue(kCountField, s.searchCount, Precision::Single);
        }
      }
      if (Clicked(kCountField)) {
        const std::string text = Edit(kCountField);
        if (!LineEditCancelled(text)) {
          s.searchCount = static_cast<float>(TextToNumber(text));
          s.searchEnd = static_cast<double>(s.searchCount) - 1 + s.searchStart;
          ShowValue(kEndField, s.searchEnd, Precision::Double);
        }
      }
      if (ButtonClicked(11, kTxtMarkColumn, "   ", kButtonKindZone)) {
        s.mode = PatternMode::Text;
        ShowMode(s.mode);
      }
      if (ButtonClicked(11, kNumMarkColumn, "   ", kButtonKindZone)) {
        s.mode = PatternMode::Numbers;
        ShowMode(s.mode);
      }
      if (ButtonClicked(kFromFileRow, kFromFileColumn, labels::kFromFileButton, kButtonKindRaised))
        FromFile(s);
    }
    if (ButtonClicked(kButtonRow, kStartColumn, labels::kStartSearchButton, kButtonKindRaised)) {
      const std::optional<std::string> pattern = Pattern(s);
      double start = 0, end = 0;
      if (!pattern || !CutToDisk(s, start, end)) continue;
      SearchProgressLine line;
      const SearchResult result = ScanDisk(*pattern, start, end, s.exactTotal, line);
      close();
      return ShowSearchResults(result);
    }
    if (ButtonClicked(kButtonRow, kLeaveColumn, labels::kLeaveButton, kButtonKindRaised)) break;
    if (ButtonClicked(kButtonRow, kEndColumn, labels::kEndSearchButton, kButtonKindRaised)) break;
    // The title's first glyph, with nothing on screen to show that it reacts.
    if (ButtonClicked(7, 36, "  ", kButtonKindZone)) {
      s.fullView = true;
      s.mode = PatternMode::Numbers;  // the full view comes with the mark on Num
      DrawFullView(s);
    }
  }
  close();
  return std::nullopt;
}

}  // namespace app
