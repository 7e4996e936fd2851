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

constexpr std::string_view kNoticeHelp[] = {
    "Enter, Esc   close the notice",
};
constexpr std::string_view kYesNoHelp[] = {
    "Enter        the focused button",
    "Left, Right  the other button",
    "Tab          the other button",
    "Esc          no",
};
constexpr std::string_view kNumberHelp[] = {
    "0-9, A-Z     type into the field at once",
    "Enter        the focused button; after typing, yes",
    "Esc          no (in the field: leave it)",
    "Left, Right  the other button",
    "Tab          field, yes, no",
};

bool Typed(const std::string& k) {
  return k.size() == 1 && k[0] > ' ' && k[0] < 0x7F;
}

// The number mode: keys move the focus and confirm it, the mouse clicks a button or
// enters the field, and a character typed opens the field with it.
int RunNumberEntry(std::string& text, FieldSet& controls) {
  controls[kEntryField].column = kLeft + 1 + static_cast<int>(text.size());
  // Built in place: GCC 12 at -O3 misreads "0" + std::string(...) as an overlapping copy.
  std::string field(kFieldWidth, ' ');
  field[0] = '0';
  controls.Draw(kYesButton, kButtonRaised);
  controls.Draw(kNoButton, kButtonRaised);
  controls.ShowValue(kEntryField, field);
  controls.Focus(kYesButton);
  controls.SetEscape(kNoButton);
  controls.SetHelp(kNumberHelp);
  for (;;) {
    const std::string k = ReadKeyNoWait();
    if (k == kKeyRight || k == kKeyLeft) {
      // Two buttons: either key goes to the other one.
      controls.Focus(controls.Focused() == kYesButton ? kNoButton : kYesButton);
    } else if (Typed(k) || (k.size() == 1 && k[0] == kEnter && controls.Focused() == kEntryField)) {
      // Typed at the dialog: the field takes it, and the Enter that ends the edit is yes.
      const int focus = controls.Focused();
      text = controls.Edit(kEntryField, Typed(k) ? std::string_view(k) : std::string_view());
      if (!LineEditCancelled(text)) {
        WaitWhileEnterDown();
        return kYes;
      }
      controls.Focus(focus);
      continue;
    } else if (!k.empty() && !(k.size() == 1 && k[0] == kEnter)) {
      if (const std::optional<FieldEvent> event = controls.Key(k)) {
        if (const std::optional<int> answer = Answer(*event)) return *answer;
      }
    }
    // Seen on the port, not in the buffer: the Enter that ends an edit of the field is
    // usually still down here and confirms the focused button too.
    if (ReadKeyboardPort() == kPortEnterPressed && controls.Focused() != kEntryField) {
      const int focus = controls.Focused();
      controls.Draw(focus, kButtonPressed);
      WaitForEnterReleased();
      controls.Draw(focus, kButtonRaised);
      return focus == kYesButton ? kYes : kNo;
    }
    const std::optional<FieldEvent> event = controls.Poll();
    if (!event) continue;
    if (const std::optional<int> answer = Answer(*event)) return *answer;
    // Esc's text too: what the field last handed back.
    text = event->text;
  }
}

}  // namespace

int InputDialog(std::string& text, int mode, DialogFocus focus) {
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
      controls.Focus(kYesButton);
      controls.SetEscape(kYesButton);
      controls.SetHelp(kNoticeHelp);
      while (!controls.PollInput()) {
      }
      result = kYes;
      break;
    case kDialogYesNo: {
      controls.Enable(kEntryField, false);
      controls.Draw(kYesButton, kButtonRaised);
      controls.Draw(kNoButton, kButtonRaised);
      controls.Focus(focus == DialogFocus::No ? kNoButton : kYesButton);
      controls.SetEscape(kNoButton);
      controls.SetHelp(kYesNoHelp);
      std::optional<FieldEvent> event;
      while (!(event = controls.PollInput())) {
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
