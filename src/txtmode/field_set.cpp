/*
 * Turns mouse clicks and keys on a screen's controls into the same FieldEvent. The table is copied
 * on construction, and enabled_ and marked_ run parallel to it by index, while callers address
 * controls by id. Poll looks for a click and Key acts on the focused control; for a field that
 * edits on click, both run the line editor to its end before they return. Focus and the option
 * marks are drawn as they change, so the state here and the cells on the page stay in step.
 */
#include "txtmode/field_set.h"

#include <stdexcept>
#include <string>

#include "txtmode/console.h"
#include "txtmode/key_help.h"
#include "txtmode/line_edit.h"
#include "txtmode/screen.h"

namespace txtmode {

// An event without an edit is never cancelled, whatever its text.
bool FieldEvent::Cancelled() const {
  return edited && LineEditCancelled(text);
}

FieldSet::FieldSet(std::span<const Control> controls)
    : controls_(controls.begin(), controls.end()),
      enabled_(controls.size(), true),
      marked_(controls.size(), false) {}

// Ids are searched in table order, so the first of two equal ids wins. An unknown id throws, and
// so does every method that looks one up.
size_t FieldSet::IndexOf(int id) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].id == id) return i;
  }
  throw std::out_of_range("no control " + std::to_string(id));
}

Control& FieldSet::operator[](int id) {
  return controls_[IndexOf(id)];
}

const Control& FieldSet::operator[](int id) const {
  return controls_[IndexOf(id)];
}

// Only the flag changes: nothing is redrawn and the focus does not move.
void FieldSet::Enable(int id, bool on) {
  enabled_[IndexOf(id)] = on;
}

bool FieldSet::Enabled(int id) const {
  return enabled_[IndexOf(id)];
}

int FieldSet::ClickWidth(const Control& c) const {
  if (c.clickWidth > 0) return c.clickWidth;
  if (c.kind == ControlKind::Button) return c.text.Width();
  return c.editWidth > 0 ? c.editWidth : c.width;
}

// Does not look at the enabled flag; Poll tests that before calling.
bool FieldSet::Clicked(int id) const {
  const Control& c = (*this)[id];
  if (c.kind == ControlKind::Button)
    return ButtonClicked(c.row, c.column, c.text.Text(), c.buttonKind);
  // Runs of blanks: they draw nothing while pressed and leave the text cursor on the first.
  const std::string blanks(static_cast<size_t>(ClickWidth(c)), ' ');
  return ButtonClicked(c.row, c.column, blanks, kButtonKindZone);
}

// Reports at most one click per pass and leaves the focus where it is.
std::optional<FieldEvent> FieldSet::Poll() {
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    if (!enabled_[i] || !Clicked(c.id)) continue;
    FieldEvent event{.id = c.id};
    if (c.kind == ControlKind::Field && c.editOnClick) {
      event.text = Edit(c.id);
      event.edited = true;
    }
    return event;
  }
  return std::nullopt;
}

std::string FieldSet::Edit(int id) const {
  return Edit(id, {});
}

// An edit width of 0 or an attribute of -1 falls back to the value's own; attribute 0 is a real
// setting, hence the test for >= 0.
std::string FieldSet::Edit(int id, std::string_view firstKey) const {
  const Control& c = (*this)[id];
  return LineEdit(c.row, c.column, c.editWidth > 0 ? c.editWidth : c.width,
                  c.editAttribute >= 0 ? c.editAttribute : c.attribute, firstKey);
}

// A click goes first, and the keyboard buffer is then left unread until the next call. An empty
// result can also mean that a key was taken but gave no event.
std::optional<FieldEvent> FieldSet::PollInput() {
  if (std::optional<FieldEvent> event = Poll()) return event;
  const std::string key = ReadKeyNoWait();
  if (key.empty()) return std::nullopt;
  return Key(key);
}

bool FieldSet::Focusable(size_t i, bool buttonsOnly) const {
  // A zone too: the keyboard reaches what a click on it does.
  return enabled_[i] && (!buttonsOnly || controls_[i].kind == ControlKind::Button);
}

// Walks a ring of n + 1 slots whose extra slot n stands for no focus. With three controls and no
// focus, at is 3: forward tests (3 + 1) % 4 = 0, the first, and back tests (3 + 4 - 1) % 4 = 2,
// the last. Slot n is skipped when the walk crosses it, and if no other control qualifies the
// focus stays.
int FieldSet::Step(bool forward, bool buttonsOnly) const {
  const size_t n = controls_.size();
  size_t at = n;  // with no focus, Tab starts at the first control and Shift+Tab the last
  for (size_t i = 0; i < n; ++i) {
    if (controls_[i].id == focus_) at = i;
  }
  for (size_t k = 1; k <= n; ++k) {
    const size_t i = forward ? (at + k) % (n + 1) : (at + n + 1 - k) % (n + 1);
    if (i < n && Focusable(i, buttonsOnly)) return controls_[i].id;
  }
  return focus_;
}

void FieldSet::Focus(int id) {
  if (focus_ != kNoControl) {
    const Control& was = (*this)[focus_];
    // A button's unfocused style is ten times its kind. It is drawn at the control's current
    // place, so move a button before focusing it, not while it has the focus.
    if (was.kind == ControlKind::Button) Draw(was.id, 10 * was.buttonKind);
  }
  focus_ = id;
  if (id == kNoControl) return;
  const Control& c = (*this)[id];
  if (c.kind == ControlKind::Button) {
    Draw(id, kButtonFocused);
  } else {
    SetTextCursor({.row = c.row, .column = c.column, .visible = true});
  }
}

// Builds what Poll would for a click. A field the screen edits itself gets no edit here; the typed
// character travels in firstKey instead.
FieldEvent FieldSet::Activate(const Control& c, std::string_view firstKey) {
  FieldEvent event{.id = c.id};
  if (c.kind == ControlKind::Field && c.editOnClick) {
    event.text = Edit(c.id, firstKey);
    event.edited = true;
  } else {
    event.firstKey = firstKey;
  }
  return event;
}

std::optional<FieldEvent> FieldSet::Key(const std::string& key) {
  const bool enter = key.size() == 1 && key[0] == kEnter;
  if (key.size() == 1 && key[0] == kTab) {
    Focus(Step(true, false));
  } else if (key == kKeyShiftTab) {
    Focus(Step(false, false));
  } else if ((key == kKeyRight || key == kKeyLeft) && focus_ != kNoControl &&
             (*this)[focus_].kind == ControlKind::Button) {
    Focus(Step(key == kKeyRight, true));
  } else if (key.size() == 1 && key[0] == kEsc) {
    // The escape control's event carries its id alone: no editor runs, even if it is a field.
    if (escape_ != kNoControl) return FieldEvent{.id = escape_};
  } else if (key == kKeyF1) {
    if (!help_.empty()) {
      ShowKeyHelp(help_);
      // The help window leaves the text cursor hidden; focusing the same control again shows it on
      // a field or option.
      Focus(focus_);
    }
  } else if (focus_ != kNoControl) {
    const Control& c = (*this)[focus_];
    const bool space = key == " ";
    // Covers 21h to 7Eh: 'A' opens a field's editor with A already in it, while a space does
    // nothing on a field.
    const bool typed = key.size() == 1 && key[0] > ' ' && key[0] < 0x7F;
    // Waits before the event is handed on, so that an editor or screen watching the port does not
    // take this same Enter.
    if (enter) WaitWhileEnterDown();
    switch (c.kind) {
      case ControlKind::Button:
        if (enter || space) return Activate(c, {});
        break;
      case ControlKind::Option:
      case ControlKind::Zone:
        if (enter || space) return Activate(c, {});
        break;
      case ControlKind::Field:
        if (enter) return Activate(c, {});
        if (typed) return Activate(c, key);
        break;
    }
  }
  return std::nullopt;
}

// Blanking first removes the tail of a longer old value; text wider than the field is passed on
// uncut.
void FieldSet::ShowValue(int id, std::string_view text) const {
  const Control& c = (*this)[id];
  PrintAt(c.row, c.column, std::string(static_cast<size_t>(c.width), ' '), c.attribute);
  PrintAt(c.row, c.column, text, c.attribute);
}

// The old mark comes off before the new one is drawn; the other way round, choosing the option
// already marked would erase it.
void FieldSet::Choose(int id) {
  const size_t chosen = IndexOf(id);
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = controls_[i];
    if (!marked_[i] || c.group != controls_[chosen].group) continue;
    PrintCharAt(c.row, c.column, ' ', c.attribute);
    marked_[i] = false;
  }
  const Control& c = controls_[chosen];
  PrintCharAt(c.row, c.column, kOptionMark, c.markAttribute);
  marked_[chosen] = true;
}

// An option with id 0 could not be told from no choice, so option ids should start at 1.
int FieldSet::Chosen(int group) const {
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (marked_[i] && controls_[i].group == group) return controls_[i].id;
  }
  return 0;
}

void FieldSet::Draw(int id, int style) const {
  const Control& c = (*this)[id];
  DrawButton(c.row, c.column, c.text.Text(), style);
}

}  // namespace txtmode
