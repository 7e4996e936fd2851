// The sector save dialog: the transfer, its count, start and target, and the wait after.

#include "app/transfers/save_dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dos_file.h"
#include "app/labels.h"
#include "app/transfers/rescue_screen.h"
#include "app/transfers/transfers.h"
#include "door/disk_tables.h"
#include "txtmode/console.h"
#include "txtmode/field_set.h"
#include "txtmode/line_edit.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 4, kLeft = 18, kWidth = 45, kHeight = 14;
// The window and its shadow.
constexpr int kSavedWidth = kWidth + 2, kSavedHeight = kHeight + 1;
constexpr int kInnerLeft = kLeft + 1, kInnerWidth = kWidth - 2;

// Labels are block-0 glyphs shown black on grey; 文件 lives only in block 1, which the
// grey of the window itself selects. Values are grey on black or black on green.
constexpr int kLabel = 0x7C;
constexpr int kBlock1Label = 0x70;
constexpr int kGreyField = 0x07;
constexpr int kGreenField = 0x20;
constexpr int kShownOnly = 0x70;

enum class TransferMode { SectorsToFile, SectorsToSectors, FileToSectors, RescueToFile };

// The controls, in reading order: the four options, the count, start and target fields,
// the two buttons.
enum ControlId {
  kToFile = 1,
  kToSectors,
  kFromFile,
  kRescue,
  kCountField,
  kStartField,
  kTargetField,
  kSaveButton,
  kLeaveButton
};
constexpr int kOptionColumn = 20;
constexpr int kTargetRow = 13, kResultRow = 14, kButtonRow = 16;
constexpr int kSaveColumn = 28, kLeaveColumn = 46;
constexpr int kTargetWidth = 20;
constexpr Control kControls[] = {
    OptionControl(kToFile, 5, kOptionColumn, kBlock1Label),
    OptionControl(kToSectors, 6, kOptionColumn, kBlock1Label),
    OptionControl(kFromFile, 7, kOptionColumn, kBlock1Label),
    OptionControl(kRescue, 8, kOptionColumn, kBlock1Label),
    FieldControl(kCountField, 9, 38, 8, kGreyField),
    FieldControl(kStartField, 10, 30, 10, kGreenField),
    // Where it lies and how it shows follow the mode (kTargetLines); it is edited alike.
    {.id = kTargetField,
     .kind = ControlKind::Field,
     .row = kTargetRow,
     .editWidth = kTargetWidth,
     .editAttribute = kGreyField,
     .clickWidth = kTargetWidth},
    ButtonControl(kSaveButton, kButtonRow, kSaveColumn, labels::kSaveButton),
    ButtonControl(kLeaveButton, kButtonRow, kLeaveColumn, labels::kLeaveButton),
};

constexpr std::string_view kHelp[] = {
    "Tab, Shift+Tab  next or previous option, field, button",
    "Left, Right     the other button",
    "Space, Enter    choose the focused option",
    "Enter or typing edit the focused field (Enter ends it)",
    "Enter           the focused button",
    "Esc             leave",
};

struct Option {
  int id;
  TransferMode mode;
};
constexpr Option kOptions[] = {{kToFile, TransferMode::SectorsToFile},
                               {kToSectors, TransferMode::SectorsToSectors},
                               {kFromFile, TransferMode::FileToSectors},
                               {kRescue, TransferMode::RescueToFile}};

struct Text {
  int row, column;
  Label text;
  int attribute;
};
// In the order they are written.
constexpr Text kTexts[] = {
    {4, 36, labels::kSaveTitle, kLabel},        {5, 19, labels::kOptionToFile, kLabel},
    {5, 32, labels::kFileBlock1, kBlock1Label}, {6, 19, labels::kOptionToSectors, kLabel},
    {7, 19, labels::kOptionFromFile, kLabel},   {7, 24, labels::kFileBlock1, kBlock1Label},
    {8, 19, labels::kOptionRescue, kLabel},     {9, 19, labels::kCountFieldLabel, kLabel},
    {10, 19, labels::kStartFieldLabel, kLabel}, {10, 30, Label("          "), kLabel},
    {11, 19, labels::kEndFieldLabel, kLabel},
};
constexpr int kEndRow = 11, kEndColumn = 32;

// The target line of each mode: its label, and where the field starts with the cells its
// value takes: 19 plus the label's width on screen.
struct TargetLine {
  std::string_view label;
  int labelAttribute;
  int fieldColumn;
  int width;
  int attribute;
};
constexpr int kTargetLabelColumn = 19;
constexpr int kTargetLineWidth = 42;
TargetLine TargetLineOf(TransferMode mode) {
  switch (mode) {
    case TransferMode::SectorsToSectors:
      return {labels::kSaveToSectorLabel.Text(), kLabel, 30, 10, kGreenField};
    case TransferMode::FileToSectors:
      return {labels::kFileNameLabel.Text(), kBlock1Label, 26, kTargetWidth, kGreyField};
    case TransferMode::SectorsToFile:
    case TransferMode::RescueToFile:
      break;
  }
  return {labels::kSaveToLabel.Text(), kLabel, 26, kTargetWidth, kGreyField};
}

struct SaveDialogState {
  double sectorCount = 1;
  double startSector = 0;
  double endSector = 0;
  double targetSector = 1;
  std::string imageFileName{labels::kDefaultImageName};
  TransferMode transferMode = TransferMode::SectorsToFile;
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
  if (s.transferMode != TransferMode::FileToSectors) return Number(s.endSector);
  const std::optional<uint64_t> sectors = ImageSectors(s.imageFileName);
  if (!sectors || *sectors == 0) return {};
  return Number(static_cast<double>(RoundToInt64(s.startSector)) + static_cast<double>(*sectors) -
                1);
}

void DrawValues(SaveDialogState& s, const FieldSet& controls) {
  controls.ShowValue(kCountField, Number(s.sectorCount));
  controls.ShowValue(kStartField, Number(s.startSector));
  PrintAt(kEndRow, kEndColumn, Blanks(s.endWidth), kShownOnly);
  const std::string end = EndText(s);
  PrintAt(kEndRow, kEndColumn, end, kShownOnly);
  s.endWidth = static_cast<int>(end.size());
}

void DrawTargetLine(const SaveDialogState& s, FieldSet& controls) {
  const TargetLine line = TargetLineOf(s.transferMode);
  Control& field = controls[kTargetField];
  field.column = line.fieldColumn;
  field.width = line.width;
  field.attribute = line.attribute;
  PrintAt(kTargetRow, kTargetLabelColumn, line.label, line.labelAttribute);
  controls.ShowValue(kTargetField, s.transferMode == TransferMode::SectorsToSectors
                                       ? Number(s.targetSector)
                                       : s.imageFileName);
}

void DrawDialog(SaveDialogState& s, FieldSet& controls) {
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowRaisedDialog);
  for (const Text& t : kTexts) PrintAt(t.row, t.column, t.text.Text(), t.attribute);
  DrawValues(s, controls);
  DrawTargetLine(s, controls);
  controls.Choose(kToFile);
  controls.Draw(kSaveButton, kButtonRaised);
  controls.Draw(kLeaveButton, kButtonRaised);
}

void ChooseOption(SaveDialogState& s, FieldSet& controls, const Option& option) {
  PrintAt(kTargetRow, kTargetLabelColumn, Blanks(kTargetLineWidth), kLabel);
  controls.Choose(option.id);
  s.transferMode = option.mode;
  DrawTargetLine(s, controls);
  DrawValues(s, controls);
}

TransferOutcome RunTransfer(const SaveDialogState& s) {
  switch (s.transferMode) {
    case TransferMode::SectorsToSectors:
      return CopySectors(s.startSector, s.sectorCount, s.endSector, s.targetSector);
    case TransferMode::FileToSectors:
      return RestoreSectorsFromFile(s.imageFileName, s.startSector);
    case TransferMode::SectorsToFile:
    case TransferMode::RescueToFile:
      break;
  }
  return SaveSectorsToFile(s.startSector, s.sectorCount, s.endSector, s.imageFileName);
}

// A line that does not fit in the window breaks after its first colon onto the next row.
void ShowMessage(const std::string& line) {
  PrintAt(kResultRow, kInnerLeft, Blanks(kInnerWidth), kLabel);
  PrintAt(kResultRow + 1, kInnerLeft, Blanks(kInnerWidth), kLabel);
  std::string first = line, second;
  if (line.size() > static_cast<size_t>(kInnerWidth)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) {
      first = line.substr(0, colon + 1);
      second = line.substr(colon + 2);
    }
  }
  PrintAt(kResultRow, kInnerLeft, first.substr(0, kInnerWidth), kLabel);
  if (!second.empty()) PrintAt(kResultRow + 1, kInnerLeft, second.substr(0, kInnerWidth), kLabel);
}

void ShowOutcome(const TransferOutcome& outcome) {
  if (!outcome.ok) {
    ShowMessage(outcome.message);
    return;
  }
  PrintAt(kResultRow, kInnerLeft, labels::kSaveDone.Text(), kLabel);
  // The completion text takes 23 cells; the count follows it to the window's edge.
  const int countColumn = kInnerLeft + 23;
  std::string count(1, ' ');
  count += std::to_string(outcome.sectorsMoved);
  count += outcome.sectorsMoved == 1 ? " sector" : " sectors";
  count.resize(static_cast<size_t>(kInnerLeft + kInnerWidth - countColumn), ' ');
  PrintAt(kResultRow, countColumn, count, kLabel);
}

void WaitToLeave(const FieldSet& controls) {
  for (;;) {
    if (controls.Clicked(kLeaveButton)) return;
    const std::string key = ReadKeyNoWait();
    if (key.size() == 1 && (key[0] == kEnter || key[0] == kEsc)) return;
  }
}

}  // namespace

void SectorSaveDialog() {
  const SavedScreen saved(kTop, kLeft, kSavedWidth, kSavedHeight);
  SaveDialogState s;
  FieldSet controls(kControls);
  DrawDialog(s, controls);
  controls.SetEscape(kLeaveButton);
  controls.SetHelp(kHelp);
  // On the first option, where a stray Enter starts nothing.
  controls.Focus(kToFile);

  for (;;) {
    const std::optional<FieldEvent> event = controls.PollInput();
    if (!event) continue;
    // What the editor handed back is kept either way, for the save button does nothing
    // after an Esc.
    if (event->edited) s.lastEditResult = event->text;
    if (event->Cancelled()) continue;
    switch (event->id) {
      case kCountField:
        s.sectorCount = TextToNumber(event->text);
        s.endSector = s.sectorCount - 1 + s.startSector;
        DrawValues(s, controls);
        break;
      case kStartField:
        s.startSector = TextToNumber(event->text);
        s.endSector = s.sectorCount - 1 + s.startSector;
        DrawValues(s, controls);
        break;
      case kTargetField:
        // The field keeps what was typed on screen.
        if (s.transferMode == TransferMode::SectorsToSectors) {
          s.targetSector = TextToNumber(event->text);
        } else {
          s.imageFileName = event->text;
          DrawValues(s, controls);
        }
        break;
      case kSaveButton:
        if (LineEditCancelled(s.lastEditResult)) break;
        if (s.transferMode == TransferMode::RescueToFile) {
          // The whole disk, whatever the count and start say; the rescue screen ends with
          // its own summary.
          RescueScreen({.image = s.imageFileName, .map = s.imageFileName + ".map"});
          saved.Restore();
          return;
        }
        ShowOutcome(RunTransfer(s));
        WaitToLeave(controls);
        saved.Restore();
        return;
      case kLeaveButton:
        saved.Restore();
        return;
      default:
        for (const Option& option : kOptions) {
          if (option.id == event->id) ChooseOption(s, controls, option);
        }
        break;
    }
  }
}

}  // namespace app
