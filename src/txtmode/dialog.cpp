#include "txtmode/dialog.h"

#include <algorithm>
#include <optional>
#include <string>

#include "txtmode/console.h"
#include "txtmode/field_set.h"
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

// The entry field follows the prompt; a notice has only 是, in the page's middle.
enum ControlId { kEntryField = 1, kYesButton, kNoButton };
constexpr Control kControls[] = {
    FieldControl(kEntryField, kMessageRow, kLeft + 1, kFieldWidth, kFieldAttribute),
    ButtonControl(kYesButton, kButtonRow, kYesColumn, labels::kYesButton),
    ButtonControl(kNoButton, kButtonRow, kNoColumn, labels::kNoButton),
};

// A click on 是 or 否: the dialog's answer.
std::optional<int> Answer(const FieldEvent& event) {
  if (event.id == kYesButton) return kYes;
  if (event.id == kNoButton) return kNo;
  return std::nullopt;
}

// The number mode: keys move the focus and confirm it, the mouse clicks a button or
// enters the field.
int RunNumberEntry(std::string& text, FieldSet& controls) {
  controls[kEntryField].column = kLeft + 1 + static_cast<int>(text.size());
  // Built in place: GCC 12 at -O3 misreads "0" + std::string(...) as an overlapping copy.
  std::string field(kFieldWidth, ' ');
  field[0] = '0';
  controls.Draw(kYesButton, kButtonRaised);
  controls.Draw(kNoButton, kButtonRaised);
  controls.ShowValue(kEntryField, field);
  const int buttons[2] = {kYesButton, kNoButton};
  int focus = 0;
  controls.Draw(buttons[focus], kButtonFocused);
  for (;;) {
    const std::string k = ReadKeyNoWait();
    if (k == kKeyRight || k == kKeyLeft) {
      controls.Draw(buttons[focus], kButtonRaised);
      focus = 1 - focus;  // two buttons: either key goes to the other one
      controls.Draw(buttons[focus], kButtonFocused);
    }
    // Seen on the port, not in the buffer: the Enter that ends an edit of the field is
    // usually still down here and confirms the focused button too.
    if (ReadKeyboardPort() == kPortEnterPressed) {
      controls.Draw(buttons[focus], kButtonPressed);
      WaitForEnterReleased();
      controls.Draw(buttons[focus], kButtonRaised);
      return focus == 0 ? kYes : kNo;
    }
    const std::optional<FieldEvent> event = controls.Poll();
    if (!event) continue;
    if (const std::optional<int> answer = Answer(*event)) return *answer;
    // Esc's text too: what the field last handed back.
    text = event->text;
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

  FieldSet controls(kControls);
  int result = kNo;
  switch (mode) {
    case kDialogNotice:
      controls.Enable(kEntryField, false);
      controls.Enable(kNoButton, false);
      controls[kYesButton].column = kNoticeYesColumn;
      controls.Draw(kYesButton, kButtonRaised);
      while (!controls.Poll()) {
      }
      result = kYes;
      break;
    case kDialogYesNo: {
      controls.Enable(kEntryField, false);
      controls.Draw(kYesButton, kButtonRaised);
      controls.Draw(kNoButton, kButtonRaised);
      std::optional<FieldEvent> event;
      while (!(event = controls.Poll())) {
      }
      result = *Answer(*event);
      break;
    }
    case kDialogNumber:
      result = RunNumberEntry(text, controls);
      break;
    default:
      break;
  }
  saved.Restore();
  return result;
}

}  // namespace txtmode
