// The sector grid: the whole screen, the rows of the visible part of the sector and the
// cursor's place; then the poll loop of buttons, mouse, keys and byte edits.

#include "app/viewer/sector_grid.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/labels.h"
#include "base/disk_status.h"
#include "mouse/mouse.h"
#include "program/program.h"
#include "txtmode/console.h"
#include "txtmode/key_help.h"
#include "txtmode/numbers.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;
using mouse::MouseRect;

constexpr int kHexColumns = 48;  // 16 pairs with a blank after each
constexpr int kBytesPerRow = 16;
constexpr int kSectorSize = static_cast<int>(base::kSectorBytes);
constexpr int kScrollBar = 64;   // columns right of the grid's left column
constexpr int kSideColumn = 73;  // the buttons right of the grid
constexpr int kStepHeadRow = 12;
constexpr int kMenuRow = 25, kMenuColumn = 2;

constexpr int kLabelAttribute = 0x13;
constexpr int kPairAttribute = 0x17;
constexpr int kTextAttribute = 0x12;  // block 1: every code shows as its own glyph
constexpr int kEditedAttribute = 0x07;
constexpr int kArrowAttribute = 0x79;
constexpr int kTrackAttribute = 0x30;
constexpr int kThumbAttribute = 0x03;
constexpr int kFieldLabelAttribute = 0x1A;
constexpr int kDesktopAttribute = 0x17;
constexpr char kArrowUp = 24;
constexpr char kArrowDown = 25;

// The step-unit buttons are no grid action: a click changes the unit and the grid goes on.
constexpr int kStepUnitButton = 100;
constexpr int StepButtonId(int16_t unit) {
  return kStepUnitButton + unit;
}

// The buttons and address fields, in reading order. The labels left empty follow the
// viewer's state (Relabel).
constexpr txtmode::Control kGridControls[] = {
    ButtonControl(StepButtonId(kStepHead), kStepHeadRow, kSideColumn, labels::kHeadStepButton),
    ButtonControl(StepButtonId(kStepCylinder), 14, kSideColumn, labels::kCylinderStepButton),
    ButtonControl(StepButtonId(kStepSector), 16, kSideColumn, labels::kSectorStepButton),
    ButtonControl(grid_action::kToggleAddressMode, 18, kSideColumn, {}),
    ButtonControl(grid_action::kToggleRadix, 20, kSideColumn, {}),
    ButtonControl(grid_action::kSave, 22, kSideColumn, labels::kSaveButton),
    kHeadFieldControl,
    kCylinderFieldControl,
    ButtonControl(grid_action::kPrevious, kFieldRow, 36, {}, kButtonKindFlat),
    ButtonControl(grid_action::kNext, kFieldRow, 46, {}, kButtonKindFlat),
    kSectorFieldControl,
    ButtonControl(grid_action::kMenu, kMenuRow, kMenuColumn, labels::kStartButton, kButtonKindFlat),
};
constexpr int16_t kStepUnits[] = {kStepHead, kStepCylinder, kStepSector};

// The mouse's left button alone.
constexpr uint16_t kLeft = 1;

// Waits for the left button to come up; x and y get where it did.
void AwaitLeftRelease(int16_t& x, int16_t& y) {
  while (!mouse::MouseReleased(1, x, y)) {
  }
}

uint8_t ByteAt(const hddll::SectorBuffer& buffer, int i) {
  return i >= 0 && static_cast<size_t>(i) < buffer.size() ? static_cast<uint8_t>(buffer[i]) : 0;
}

std::string HexPair(uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 0xF]};
}

// The next and previous buttons name the unit they step by; in LBA mode always a sector.
std::string StepLabel(const ViewerState& s, std::string_view mark) {
  std::string_view unit = labels::kUnitSector.Text();
  if (s.addressMode == kAddressChs && s.stepUnit == kStepHead) unit = labels::kUnitHead.Text();
  if (s.addressMode == kAddressChs && s.stepUnit == kStepCylinder)
    unit = labels::kUnitCylinder.Text();
  return std::string(mark) + std::string(unit);
}

std::string_view ModeButton(const ViewerState& s) {
  return s.addressMode == kAddressChs ? labels::kToLbaButton : labels::kToChsButton;
}

std::string_view RadixButton(const ViewerState& s) {
  return s.radix == kRadixHex ? labels::kToDecimalButton : labels::kToHexButton;
}

// The byte offset under the cursor, a third into its byte on a high digit and two thirds
// on a low one.
float CursorOffset(const ViewerState& s) {
  return static_cast<float>(s.cursorColumn) / 3.0f + static_cast<float>(s.cursorRow * 16) +
         s.topOffset;
}

// The offset under the cursor at (t - 1, l + 59): decimal with its leading blank, so the
// digits start one column later than hexadecimal ones.
void PrintOffsetValue(const ViewerState& s, int t, int l) {
  const double at = std::floor(CursorOffset(s));
  const std::string text = s.radix == kRadixHex ? HexText(at) : NumberText(at, Precision::Single);
  PrintAt(t - 1, l + 59, text, kLabelAttribute);
}

// The thumb's row below the up arrow: never on either arrow.
int ThumbRow(const ViewerState& s, int n) {
  int p = RoundToInt16((n - 1) / static_cast<double>(kSectorSize) * CursorOffset(s));
  if (p >= n - 1) p = n - 2;
  if (p <= 0) p = 1;
  return p;
}

void DrawThumb(ViewerState& s, int t, int l, int n) {
  s.lastThumb = static_cast<int16_t>(ThumbRow(s, n));
  PrintCharAt(t + s.lastThumb, l + kScrollBar, ' ', kThumbAttribute);
}

// The grid's controls with the labels that follow the state: the next and previous
// buttons name the unit they step by, the mode and radix buttons what they switch to.
class GridControls {
 public:
  explicit GridControls(const ViewerState& s) : set_(kGridControls) { Relabel(s); }
  // The set's labels point into this object.
  GridControls(const GridControls&) = delete;
  GridControls& operator=(const GridControls&) = delete;
  void Relabel(const ViewerState& s) {
    next_ = StepLabel(s, labels::kNextMark.Text());
    previous_ = StepLabel(s, labels::kPreviousMark.Text());
    set_[grid_action::kNext].text = Label(next_);
    set_[grid_action::kPrevious].text = Label(previous_);
    set_[grid_action::kToggleAddressMode].text = Label(ModeButton(s));
    set_[grid_action::kToggleRadix].text = Label(RadixButton(s));
    for (const int16_t unit : kStepUnits) {
      set_.Enable(StepButtonId(unit), s.addressMode == kAddressChs);
    }
  }
  FieldSet& set() { return set_; }

 private:
  FieldSet set_;
  std::string next_, previous_;
};

void DrawStepButtons(const FieldSet& controls) {
  controls.Draw(grid_action::kNext, kButtonFlat);
  controls.Draw(grid_action::kPrevious, kButtonFlat);
}

std::string UpperCase(std::string key) {
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::optional<int> HexDigit(const std::string& key) {
  if (key.size() != 1) return std::nullopt;
  const char c = key[0];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The digit goes on the screen at the cursor in the console's colours, into the byte
// under the cursor (high or low nibble), and the cursor moves on one digit.
void EditByte(ViewerState& s, hddll::SectorBuffer& buffer, char shown, int digit, int t, int l) {
  ConsolePrint(std::string_view(&shown, 1), false);
  const float offset = CursorOffset(s);
  const int i = static_cast<int>(std::floor(offset));
  if (i < 0 || static_cast<size_t>(i) >= buffer.size()) return;
  const uint8_t b = static_cast<uint8_t>(buffer[static_cast<size_t>(i)]);
  const bool lowDigit = RoundToInt32(offset) > offset;
  const uint8_t value = lowDigit ? static_cast<uint8_t>((b & 0xF0) | digit)
                                 : static_cast<uint8_t>((digit << 4) | (b & 0x0F));
  buffer[static_cast<size_t>(i)] = static_cast<char>(value);
  s.typedSinceRead = true;
  PrintCharAt(t + s.cursorRow, l + kHexColumns + i % kBytesPerRow, static_cast<char>(value),
              kEditedAttribute);
  ++s.cursorColumn;
}

// Off the blanks between pairs, across row ends, and scrolling at the top and bottom of
// the view, which never passes offset 208.
void NormaliseCursor(ViewerState& s, int n, bool& scroll) {
  if (s.cursorColumn % 3 == 0) ++s.cursorColumn;
  if (s.cursorColumn < 0) {
    s.cursorColumn = kHexColumns - 1;
    --s.cursorRow;
  }
  if (s.cursorColumn > kHexColumns) {
    s.cursorColumn = 1;
    ++s.cursorRow;
  }
  if (s.cursorRow < 0) {
    s.cursorRow = 0;
    s.topOffset -= kBytesPerRow;
    scroll = true;
  }
  if (s.cursorRow > n - 1) {
    --s.cursorRow;
    s.topOffset += kBytesPerRow;
    scroll = true;
  }
  if ((n - 1) * kBytesPerRow + s.topOffset >= kSectorSize) s.topOffset -= kBytesPerRow;
  if (s.topOffset < 0) s.topOffset = 0;
}

void DrawGridScreen(int t, int l, int n, GridControls& grid) {
  ViewerState& s = CurrentViewerState();
  SetTextCursor({.visible = true});
  if (s.addressMode == kAddressChs && s.stepUnit == 0) s.stepUnit = kStepSector;
  grid.Relabel(s);
  const FieldSet& controls = grid.set();
  if (s.cursorColumn == 0) s.cursorColumn = 1;
  SetTextCursor({.row = t + s.cursorRow,
                 .column = l + s.cursorColumn - 1,
                 .visible = true,
                 .startLine = 1,
                 .endLine = 16});
  PrintAt(t - 2, l, s.radix == kRadixHex ? labels::kRulerHex : labels::kRulerDecimal,
          kLabelAttribute);
  DrawWindow(t - 1, l - 1, kHexColumns + 18, n + 2, kWindowBorder);

  const int bar = l + kScrollBar;
  PrintCharAt(t, bar, kArrowUp, kArrowAttribute);
  for (int r = t + 1; r < t + n - 1; ++r) PrintCharAt(r, bar, ' ', kTrackAttribute);
  PrintCharAt(t + n - 1, bar, kArrowDown, kArrowAttribute);

  PrintAt(t - 1, l + 50, labels::kOffsetLabel, kLabelAttribute);
  PrintOffsetValue(s, t, l);
  PrintAt(kFieldRow, 2, labels::kHeadField.Text(), kFieldLabelAttribute);
  PrintAt(kFieldRow, 16, labels::kCylinderField.Text(), kFieldLabelAttribute);
  DrawThumb(s, t, l, n);

  if (s.addressMode == kAddressChs) {
    PrintAt(kFieldRow, 56, labels::kChsMark, kFieldLabelAttribute);
  } else {
    PrintAt(kFieldRow, 56, labels::kLbaSectorLabel.Text(), kFieldLabelAttribute);
    const double lba = static_cast<double>(s.currentLba);
    controls.ShowValue(grid_action::kSectorField, s.radix == kRadixHex
                                                      ? HexText(lba)
                                                      : NumberTextNoBlank(lba, Precision::Double));
  }

  controls.Draw(grid_action::kMenu, kButtonFlat);
  DrawStepButtons(controls);
  controls.Draw(grid_action::kToggleAddressMode, kButtonRaised);
  controls.Draw(grid_action::kToggleRadix, kButtonRaised);
  controls.Draw(grid_action::kSave, kButtonRaised);
  if (s.addressMode == kAddressChs) {
    for (const int16_t unit : kStepUnits) controls.Draw(StepButtonId(unit), kButtonRaised);
  } else {
    FillBox(kStepHeadRow, kSideColumn, 8, 6, ' ', kDesktopAttribute);
  }
}

void DrawGridRows(int t, int l, int n, const hddll::SectorBuffer& buffer) {
  const ViewerState& s = CurrentViewerState();
  for (int r = 0; r < n; ++r) {
    const float o = s.topOffset + static_cast<float>(kBytesPerRow * r);
    std::string offset =
        s.radix == kRadixHex ? HexText(o) : NumberTextNoBlank(o, Precision::Single);
    if (offset.size() < 4) offset.insert(0, 4 - offset.size(), ' ');
    PrintAt(t + r, l - 5, offset, kLabelAttribute);
    const int first = static_cast<int>(o);
    std::string text;
    for (int k = 0; k < kBytesPerRow; ++k) {
      const uint8_t b = ByteAt(buffer, first + k);
      PrintAt(t + r, l + 3 * k, HexPair(b), kPairAttribute);
      text.push_back(static_cast<char>(b));
    }
    PrintAt(t + r, l + kHexColumns, text, kTextAttribute);
  }
}

void ShowCursorPosition(int t, int l, int n) {
  ViewerState& s = CurrentViewerState();
  PrintAt(t - 1, l + 59, "     ", kLabelAttribute);
  PrintOffsetValue(s, t, l);
  SetTextCursor({.row = t + s.cursorRow, .column = l - 1 + s.cursorColumn, .visible = true});
  PrintCharAt(t + s.lastThumb, l + kScrollBar, ' ', kTrackAttribute);
  DrawThumb(s, t, l, n);
}

constexpr std::string_view kHelp[] = {
    "0-9, A-F          type over the byte at the cursor",
    "Arrows            move the cursor",
    "PgDn, PgUp        page; at the end, next or previous sector",
    "Enter             next sector (on a control: that control)",
    "Tab, Shift+Tab    the buttons and fields in turn; Esc: back",
    "Left, Right       between the buttons",
    "F2                save the sector",
    "F3                LBA or CHS numbers",
    "F4                decimal or hexadecimal",
    "F5                type a sector number",
    "Shift+F5, Ctrl+F5 type a head, a cylinder (CHS)",
    "F10               the menu (other screens, end the program)",
};

struct FunctionKey {
  const std::string& key;
  int16_t action;
  bool chsOnly;
};
const FunctionKey kFunctionKeys[] = {
    {kKeyF10, grid_action::kMenu, false},
    {kKeyF2, grid_action::kSave, false},
    {kKeyF3, grid_action::kToggleAddressMode, false},
    {kKeyF4, grid_action::kToggleRadix, false},
    {kKeyF5, grid_action::kSectorField, false},
    {kKeyShiftF5, grid_action::kHeadField, true},
    {kKeyCtrlF5, grid_action::kCylinderField, true},
};

bool IsButton(const FieldSet& set, int id) {
  return id != kNoControl && set[id].kind == ControlKind::Button;
}

// What a key does to the controls: a function key stands for its button or field, Tab
// moves the focus over them, and the focused one takes Enter, Space, Left and Right (a
// focused field a typed character too). Taken: the grid is not to see the key; the
// action, when the key stands for a click.
struct ControlKey {
  bool taken = false;
  std::optional<int> action = std::nullopt;
};

ControlKey ControlKeyOf(const std::string& key, ViewerState& s, FieldSet& set) {
  for (const FunctionKey& f : kFunctionKeys) {
    if (key != f.key) continue;
    if (f.chsOnly && s.addressMode != kAddressChs) return {.taken = true};
    s.fieldKey.clear();
    return {.taken = true, .action = f.action};
  }
  const int focus = set.Focused();
  const bool enter = key.size() == 1 && key[0] == kEnter;
  const bool typed = key.size() == 1 && key[0] > ' ' && key[0] < 0x7F;
  const bool onField = focus != kNoControl && set[focus].kind == ControlKind::Field;
  if (key.size() == 1 && key[0] == kEsc) {
    set.Focus(kNoControl);
    s.focus = kNoControl;
    return {.taken = focus != kNoControl};
  }
  const bool forControls = key.size() == 1 && key[0] == kTab     ? true
                           : key == kKeyShiftTab                 ? true
                           : focus == kNoControl                 ? false
                           : enter || key == " "                 ? true
                           : key == kKeyLeft || key == kKeyRight ? IsButton(set, focus)
                                                                 : typed && onField;
  if (!forControls) return {};
  const std::optional<FieldEvent> event = set.Key(key);
  s.focus = set.Focused();
  if (!event) return {.taken = true};
  s.fieldKey = event->firstKey;
  return {.taken = true, .action = event->id};
}

}  // namespace

ViewerState& CurrentViewerState() {
  return program::Current().Record<ViewerState>();
}

int16_t SectorGrid(int t, int l, int n, hddll::SectorBuffer& buffer) {
  ViewerState& s = CurrentViewerState();
  GridControls grid(s);
  DrawGridScreen(t, l, n, grid);
  DrawGridRows(t, l, n, buffer);
  if (s.focus != kNoControl && !grid.set().Enabled(s.focus)) s.focus = kNoControl;
  if (s.focus != kNoControl) grid.set().Focus(s.focus);

  const MouseRect titleRow = mouse::CellsRect(1, 1, 80, 1);
  const MouseRect upArrow = mouse::CellsRect(t, l + kScrollBar, 1, 1);
  const MouseRect downArrow = mouse::CellsRect(t + n - 1, l + kScrollBar, 1, 1);
  const MouseRect gridCells = mouse::CellsRect(t, l, kHexColumns, n);
  const MouseRect nextZone = mouse::CellsRect(kFieldRow, 65, 6, 1);
  const MouseRect previousZone = mouse::CellsRect(kFieldRow, 55, 6, 1);
  // A mouse action stands in for the key of its pass, so the cursor is shown afresh.
  const std::string mouseKey(1, '\0');
  bool scroll = false;

  // A click, or a key that stands for one: the grid's action, or a new step unit.
  const auto clicked = [&](int id) -> std::optional<int16_t> {
    if (id < kStepUnitButton) return static_cast<int16_t>(id);
    s.stepUnit = static_cast<int16_t>(id - kStepUnitButton);
    grid.Relabel(s);
    DrawStepButtons(grid.set());
    if (s.focus != kNoControl) grid.set().Focus(s.focus);
    return std::nullopt;
  };
  for (;;) {
    if (const auto event = grid.set().Poll()) {
      if (const auto action = clicked(event->id)) return *action;
    }
    std::string key = ReadKeyNoWait();
    if (key == kKeyF1) {
      ShowKeyHelp(kHelp);
      if (s.focus != kNoControl) {
        grid.set().Focus(s.focus);
      } else {
        ShowCursorPosition(t, l, n);
      }
      continue;
    }
    if (const ControlKey control = ControlKeyOf(key, s, grid.set()); control.taken) {
      if (control.action) {
        if (const auto action = clicked(*control.action)) return *action;
      }
      if (s.focus != kNoControl) continue;
      key = mouseKey;  // back on the grid: its cursor shown again
    } else if (!key.empty() && s.focus != kNoControl) {
      // A key of the grid's own takes the focus back to it.
      grid.set().Focus(kNoControl);
      s.focus = kNoControl;
    }
    int16_t x = 0, y = 0;
    // Ends once the button is up, or the menu would take the same press for one outside it.
    if (mouse::MouseInRectWithButtons(titleRow, kLeft)) {
      AwaitLeftRelease(x, y);
      return grid_action::kMenu;
    }
    if (mouse::MouseInRectWithButtons(downArrow, kLeft)) {
      s.topOffset += kBytesPerRow;
      scroll = true;
      key = mouseKey;
    }
    if (mouse::MouseInRectWithButtons(upArrow, kLeft)) {
      s.topOffset -= kBytesPerRow;
      scroll = true;
      key = mouseKey;
    }
    if (mouse::MouseHeld(kLeft, x, y)) {
      AwaitLeftRelease(x, y);
      if (mouse::MouseInRect(gridCells)) {
        s.cursorRow = RoundToInt16(y / 8.0 + 1 - t);
        s.cursorColumn = RoundToInt16(x / 8.0 + 2 - l);
        key = mouseKey;
      }
      if (mouse::MouseInRect(nextZone)) return grid_action::kNext;
      if (mouse::MouseInRect(previousZone)) return grid_action::kPreviousFromTop;
    }
    if (key.empty()) continue;

    key = UpperCase(key);
    if (const auto digit = HexDigit(key)) {
      EditByte(s, buffer, key[0], *digit, t, l);
    } else if (key == kKeyDown) {
      ++s.cursorRow;
    } else if (key == kKeyUp) {
      --s.cursorRow;
    } else if (key == kKeyRight) {
      ++s.cursorColumn;
    } else if (key == kKeyLeft) {
      --s.cursorColumn;
      if (s.cursorColumn % 3 == 0) --s.cursorColumn;
    } else if (key == kKeyPgDn) {
      // 192, not 208: the view that already reaches the sector's end steps on.
      if (s.topOffset >= 192) return grid_action::kNext;
      s.topOffset = kSectorSize - kBytesPerRow * n;
      scroll = true;
    } else if (key == kKeyPgUp) {
      if (s.topOffset <= 0) return grid_action::kPreviousFromTop;
      s.topOffset = 0;
      scroll = true;
    } else if (key.size() == 1 && key[0] == kEnter) {
      // Ends once Enter is up, so the next screen does not take the same keystroke.
      WaitForEnterReleased();
      return grid_action::kNext;
    }
    NormaliseCursor(s, n, scroll);
    ShowCursorPosition(t, l, n);
    if (scroll) {
      scroll = false;
      DrawGridRows(t, l, n, buffer);
    }
  }
}

}  // namespace app
