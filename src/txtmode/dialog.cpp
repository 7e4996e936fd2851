#include "txtmode/dialog.h"

#include <algorithm>
#include <string>

#include "txtmode/console.h"
#include "txtmode/labels.h"
#include "txtmode/line_edit.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace txtmode {

namespace {

// The window sits in the middle of the page; the saved region adds the shadow's two
// columns and one more row below.
constexpr int kTop = 8;
constexpr int kLeft = 25;
constexpr int kWidth = 30;
constexpr int kHeight = 5;
constexpr int kMessageRow = 9;
constexpr int kButtonRow = 11;
constexpr int kYesColumn = 34;
constexpr int kNoColumn = 42;
constexpr int kNoticeYesColumn = 37;  // the page's middle, however wide the notice
constexpr int kFieldWidth = 10;
constexpr int kWidestNotice = kColumns - 4;  // its shadow still on the page
constexpr int kFieldAttribute = 0x07;
constexpr int kMessageAttribute = 0x7C;

constexpr int kYes = -1;
constexpr int kNo = 0;

struct FocusButton {
  int column;
  std::string_view text;
};
constexpr FocusButton kFocusable[2] = {{kYesColumn, labels::kYesButton},
                                       {kNoColumn, labels::kNoButton}};

void DrawFocusable(int focus, int style) {
  DrawButton(kButtonRow, kFocusable[focus].column, kFocusable[focus].text, style);
}

// The number mode: keys move the focus and confirm it, the mouse clicks a button or
// enters the field.
int RunNumberEntry(std::string& text) {
  const int fieldColumn = kLeft + 1 + static_cast<int>(text.size());
  // Built in place: GCC 12 at -O3 misreads "0" + std::string(...) as an overlapping copy.
  std::string field(kFieldWidth, ' ');
  field[0] = '0';
  DrawButton(kButtonRow, kYesColumn, labels::kYesButton, kButtonRaised);
  DrawButton(kButtonRow, kNoColumn, labels::kNoButton, kButtonRaised);
  PrintAt(kMessageRow, fieldColumn, field, kFieldAttribute);
  int focus = 0;
  DrawFocusable(focus, kButtonFocused);
  for (;;) {
    const std::string k = ReadKeyNoWait();
    if (k == kKeyRight || k == kKeyLeft) {
      DrawFocusable(focus, kButtonRaised);
      focus = 1 - focus;  // two buttons: either key goes to the other one
      DrawFocusable(focus, kButtonFocused);
    }
    // Seen on the port, not in the buffer: the Enter that ends an edit of the field is
    // usually still down here and confirms the focused button too.
    if (ReadKeyboardPort() == kPortEnterPressed) {
      DrawFocusable(focus, kButtonPressed);
      WaitForEnterReleased();
      DrawFocusable(focus, kButtonRaised);
      return focus == 0 ? kYes : kNo;
    }
    if (ButtonClicked(kButtonRow, kYesColumn, labels::kYesButton, kButtonKindRaised)) return kYes;
    if (ButtonClicked(kButtonRow, kNoColumn, labels::kNoButton, kButtonKindRaised)) return kNo;
    if (ButtonClicked(kMessageRow, fieldColumn, field, kButtonKindZone)) {
      text = LineEdit(kMessageRow, fieldColumn, kFieldWidth, kFieldAttribute);
    }
  }
}

}  // namespace

int InputDialog(std::string& text, int mode) {
  // A notice longer than the window's inside widens the window about the middle of the
  // page, so the message never runs over the border or past the rectangle saved under it.
  int width = kWidth;
  if (mode == kDialogNotice) {
    const int needed = static_cast<int>(text.size()) + 2;
    width = std::clamp(needed + needed % 2, kWidth, kWidestNotice);
  }
  const int left = (kColumns - width) / 2;
  const SavedScreen saved(kTop, left, width + 2, kHeight + 2);
  DrawWindow(kTop, left, width, kHeight, kWindowFlat);
  PrintAt(kMessageRow, left + 1,
          mode == kDialogNotice ? text.substr(0, static_cast<size_t>(width - 2)) : text,
          kMessageAttribute);

  int result = kNo;
  switch (mode) {
    case kDialogNotice:
      DrawButton(kButtonRow, kNoticeYesColumn, labels::kYesButton, kButtonRaised);
      while (!ButtonClicked(kButtonRow, kNoticeYesColumn, labels::kYesButton, kButtonKindRaised)) {
      }
      result = kYes;
      break;
    case kDialogYesNo:
      DrawButton(kButtonRow, kYesColumn, labels::kYesButton, kButtonRaised);
      DrawButton(kButtonRow, kNoColumn, labels::kNoButton, kButtonRaised);
      for (;;) {
        if (ButtonClicked(kButtonRow, kYesColumn, labels::kYesButton, kButtonKindRaised)) {
          result = kYes;
          break;
        }
        if (ButtonClicked(kButtonRow, kNoColumn, labels::kNoButton, kButtonKindRaised)) {
          result = kNo;
          break;
        }
      }
      break;
    case kDialogNumber:
      result = RunNumberEntry(text);
      break;
    default:
      break;
  }
  saved.Restore();
  return result;
}

}  // namespace txtmode
