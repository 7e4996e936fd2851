// The sector save dialog: the transfer, its count, start and target, and the wait after.

#include "app/transfers/save_dialog.h"

#include <optional>
#include <string>

#include "app/dos_file.h"
#include "app/labels.h"
#include "app/transfers/transfers.h"
#include "door/disk_tables.h"
#include "txtmode/console.h"
#include "txtmode/line_edit.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 4, kLeft = 18, kWidth = 45, kHeight = 14;
constexpr int kInnerLeft = kLeft + 1, kInnerWidth = kWidth - 2;
constexpr int kToFile = 5, kToSectors = 6, kFromFile = 7;
constexpr int kTargetRow = 13, kResultRow = 14, kButtonRow = 16;
constexpr int kSaveColumn = 28, kLeaveColumn = 46;
constexpr char kMark = 7;

struct SaveDialogState {
  double sectorCount = 1;
  double startSector = 0;
  double endSector = 0;
  double targetSector = 1;
  std::string imageFileName{labels::kDefaultImageName};
  int transferMode = kToFile;
  std::string lastEditResult;
  // How many cells the end sector's text took, so that a shorter one leaves no digits.
  int endWidth = 0;
};

std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}

std::string Number(double v) {
  return NumberText(v, Precision::Double);
}

// A click on a field opens its line editor: the text typed, or nothing on Esc. What the
// editor handed back is kept either way, for the save button does nothing after an Esc.
std::optional<std::string> EditField(SaveDialogState& s, int row, int column, int width,
                                     int attribute) {
  if (!ButtonClicked(row, column, Blanks(width), kButtonKindZone)) return std::nullopt;
  const std::string text = LineEdit(row, column, width, attribute);
  s.lastEditResult = text;
  if (LineEditCancelled(text)) return std::nullopt;
  return text;
}

// The sectors an image file holds; none when it cannot be opened or is not whole sectors.
std::optional<uint64_t> ImageSectors(const std::string& name) {
  DosFile file;
  uint64_t length = 0;
  if (file.Open(name, DosFile::kReadOnly) != 0 || file.Length(length) != 0 ||
      length % pc::kSectorBytes != 0) {
    return std::nullopt;
  }
  return length / pc::kSectorBytes;
}

// The last sector the transfer writes or reads. A restore writes the whole file from the
// start, whatever the count says; blank when the file cannot be measured.
std::string EndText(const SaveDialogState& s) {
  if (s.transferMode != kFromFile) return Number(s.endSector);
  const std::optional<uint64_t> sectors = ImageSectors(s.imageFileName);
  if (!sectors || *sectors == 0) return {};
  return Number(static_cast<double>(RoundToInt64(s.startSector)) + static_cast<double>(*sectors) -
                1);
}

void DrawValues(SaveDialogState& s) {
  PrintAt(9, 38, Blanks(8), 0x07);
  PrintAt(9, 38, Number(s.sectorCount), 0x07);
  PrintAt(10, 30, Blanks(10), 0x20);
  PrintAt(10, 30, Number(s.startSector), 0x20);
  PrintAt(11, 32, Blanks(s.endWidth), 0x70);
  const std::string end = EndText(s);
  PrintAt(11, 32, end, 0x70);
  s.endWidth = static_cast<int>(end.size());
}

// The target label's width on screen, where its field begins.
int TargetColumn(int mode) {
  return mode == kToSectors ? 30 : 26;
}

void DrawTargetLine(const SaveDialogState& s) {
  switch (s.transferMode) {
    case kToSectors:
      PrintAt(kTargetRow, 19, labels::kSaveToSectorLabel, 0x7C);
      PrintAt(kTargetRow, 30, Blanks(10), 0x20);
      PrintAt(kTargetRow, 30, Number(s.targetSector), 0x20);
      break;
    case kFromFile:
      PrintAt(kTargetRow, 19, labels::kFileNameLabel, 0x70);
      PrintAt(kTargetRow, 26, Blanks(20), 0x07);
      PrintAt(kTargetRow, 26, s.imageFileName, 0x07);
      break;
    default:
      PrintAt(kTargetRow, 19, labels::kSaveToLabel, 0x7C);
      PrintAt(kTargetRow, 26, Blanks(20), 0x07);
      PrintAt(kTargetRow, 26, s.imageFileName, 0x07);
      break;
  }
}

void DrawDialog(SaveDialogState& s) {
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  PrintAt(4, 36, labels::kSaveTitle, 0x7C);
  PrintAt(5, 19, labels::kOptionToFile, 0x7C);
  PrintAt(5, 32, labels::kFileBlock1, 0x70);
  PrintAt(6, 19, labels::kOptionToSectors, 0x7C);
  PrintAt(7, 19, labels::kOptionFromFile, 0x7C);
  PrintAt(7, 24, labels::kFileBlock1, 0x70);
  PrintAt(9, 19, labels::kCountFieldLabel, 0x7C);
  PrintAt(10, 19, std::string(labels::kStartFieldLabel) + Blanks(10), 0x7C);
  PrintAt(11, 19, labels::kEndFieldLabel, 0x7C);
  DrawValues(s);
  DrawTargetLine(s);
  PrintAt(s.transferMode, 20, std::string(1, kMark), 0x70);
  DrawButton(kButtonRow, kSaveColumn, labels::kSaveButton, kButtonRaised);
  DrawButton(kButtonRow, kLeaveColumn, labels::kLeaveButton, kButtonRaised);
}

void ChooseOption(SaveDialogState& s, int row) {
  PrintAt(kTargetRow, 19, Blanks(42), 0x7C);
  PrintAt(s.transferMode, 20, " ", 0x70);
  PrintAt(row, 20, std::string(1, kMark), 0x70);
  s.transferMode = row;
  DrawTargetLine(s);
  DrawValues(s);
}

TransferOutcome RunTransfer(const SaveDialogState& s) {
  switch (s.transferMode) {
    case kToSectors:
      return CopySectors(s.startSector, s.sectorCount, s.endSector, s.targetSector);
    case kFromFile:
      return RestoreSectorsFromFile(s.imageFileName, s.startSector);
    default:
      return SaveSectorsToFile(s.startSector, s.sectorCount, s.endSector, s.imageFileName);
  }
}

// A line that does not fit in the window breaks after its first colon onto the next row.
void ShowMessage(const std::string& line) {
  PrintAt(kResultRow, kInnerLeft, Blanks(kInnerWidth), 0x7C);
  PrintAt(kResultRow + 1, kInnerLeft, Blanks(kInnerWidth), 0x7C);
  std::string first = line, second;
  if (line.size() > static_cast<size_t>(kInnerWidth)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      first = line.substr(0, colon + 1);
      second = line.substr(colon + 2);
    }
  }
  PrintAt(kResultRow, kInnerLeft, first.substr(0, kInnerWidth), 0x7C);
  if (!second.empty()) PrintAt(kResultRow + 1, kInnerLeft, second.substr(0, kInnerWidth), 0x7C);
}

void ShowOutcome(const TransferOutcome& outcome) {
  if (!outcome.ok) {
    ShowMessage(outcome.message);
    return;
  }
  PrintAt(kResultRow, 19, labels::kSaveDone, 0x7C);
  // The completion text takes 23 cells; the count follows it to the window's edge.
  const int countColumn = 19 + 23;
  std::string count(1, ' ');
  count += std::to_string(outcome.sectorsMoved);
  count += outcome.sectorsMoved == 1 ? " sector" : " sectors";
  count.resize(static_cast<size_t>(kInnerLeft + kInnerWidth - countColumn), ' ');
  PrintAt(kResultRow, countColumn, count, 0x7C);
}

void WaitToLeave() {
  for (;;) {
    if (ButtonClicked(kButtonRow, kLeaveColumn, labels::kLeaveButton, kButtonKindRaised)) return;
    const std::string key = ReadKeyNoWait();
    if (key.size() == 1 && (key[0] == kEnter || key[0] == kEsc)) return;
  }
}

}  // namespace

void SectorSaveDialog() {
  const SavedScreen saved(kTop, kLeft, kWidth + 2, kHeight + 1);
  SaveDialogState s;
  DrawDialog(s);

  for (;;) {
    if (const auto text = EditField(s, 9, 38, 8, 0x07)) {
      s.sectorCount = TextToNumber(*text);
      s.endSector = s.sectorCount - 1 + s.startSector;
      DrawValues(s);
    }
    if (const auto text = EditField(s, 10, 30, 10, 0x20)) {
      s.startSector = TextToNumber(*text);
      s.endSector = s.sectorCount - 1 + s.startSector;
      DrawValues(s);
    }
    if (const auto text = EditField(s, kTargetRow, TargetColumn(s.transferMode), 20, 0x07)) {
      if (s.transferMode == kToSectors) {
        s.targetSector = TextToNumber(*text);
      } else {
        s.imageFileName = *text;
        DrawValues(s);
      }
    }
    for (int row : {kToFile, kToSectors, kFromFile}) {
      if (ButtonClicked(row, 20, Blanks(3), kButtonKindZone)) ChooseOption(s, row);
    }
    if (ButtonClicked(kButtonRow, kSaveColumn, labels::kSaveButton, kButtonKindRaised) &&
        !LineEditCancelled(s.lastEditResult)) {
      ShowOutcome(RunTransfer(s));
      WaitToLeave();
      break;
    }
    if (ButtonClicked(kButtonRow, kLeaveColumn, labels::kLeaveButton, kButtonKindRaised)) break;
  }
  saved.Restore();
}

}  // namespace app
