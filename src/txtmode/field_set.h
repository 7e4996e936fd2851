#pragma once
// A screen's fields, options and buttons as one table: where each lies, how it looks, and
// what a click on it does. The table is in reading order (top to bottom, left to right),
// which is the order a poll tests them in and the order Tab moves the focus through them.
// A key on the focused control hands back the event a click on it does, so a screen's
// switch over events serves the mouse and the keyboard alike.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "txtmode/labels.h"
#include "txtmode/window.h"

namespace txtmode {

enum class ControlKind : uint8_t {
  // A value in a run of cells; a click opens the line editor over it, or, when the
  // screen edits it later, only says it was clicked.
  Field,
  // One of a group of choices: a mark in its brackets.
  Option,
  // A drawn button.
  Button,
  // Cells that take a click and show nothing for it.
  Zone,
};

// The focus on no control (ids are the screens' own, 0 among them).
inline constexpr int kNoControl = -1;

// The mark in a chosen option's brackets: the standard font's bullet.
inline constexpr char kOptionMark = 7;

struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Zone;
  int row = 0;
  int column = 0;
  // Field: the cells its value takes and their attribute. Option: the attribute of its
  // cell without the mark.
  int width = 0;
  int attribute = 0;
  // Field: the line editor's cells and attribute (0 and -1: those of the value).
  int editWidth = 0;
  int editAttribute = -1;
  // The cells a click takes from column (0: a field's edit width, a button's text).
  int clickWidth = 0;
  Label text = {};  // a button's label
  int buttonKind = kButtonKindRaised;
  // Options of one group exclude each other; the chosen one shows the mark in this.
  int group = 0;
  int markAttribute = 0x70;
  bool editOnClick = true;
};

constexpr Control FieldControl(int id, int row, int column, int width, int attribute) {
  return {.id = id,
          .kind = ControlKind::Field,
          .row = row,
          .column = column,
          .width = width,
          .attribute = attribute};
}
constexpr Control OptionControl(int id, int row, int column, int attribute, int group = 0) {
  return {.id = id,
          .kind = ControlKind::Option,
          .row = row,
          .column = column,
          .width = 1,
          .attribute = attribute,
          .clickWidth = 3,
          .group = group};
}
constexpr Control ButtonControl(int id, int row, int column, Label text,
                                int kind = kButtonKindRaised) {
  return {.id = id,
          .kind = ControlKind::Button,
          .row = row,
          .column = column,
          .text = text,
          .buttonKind = kind};
}
constexpr Control ZoneControl(int id, int row, int column, int width) {
  return {.id = id, .kind = ControlKind::Zone, .row = row, .column = column, .clickWidth = width};
}

// What a poll found: the control clicked and, for a field that edits on a click, what the
// line editor handed back.
struct FieldEvent {
  int id = 0;
  std::string text = {};
  bool edited = false;
  // The character typed on a field whose editor the screen runs itself, for its editor.
  std::string firstKey = {};
  // The edit ended with Esc.
  bool Cancelled() const;
};

class FieldSet {
 public:
  explicit FieldSet(std::span<const Control> controls);

  // The control with this id, to change where it lies or what it says.
  Control& operator[](int id);
  const Control& operator[](int id) const;
  // A control switched off is not polled.
  void Enable(int id, bool on);
  bool Enabled(int id) const;

  // One pass over the enabled controls: the first that was clicked, its edit done.
  std::optional<FieldEvent> Poll();
  // Poll, then one key from the keyboard buffer (Key).
  std::optional<FieldEvent> PollInput();
  // What a key does: Tab and Shift+Tab move the focus through fields, options and
  // buttons, Left and Right between buttons; Enter on a button, Enter or Space on an
  // option, and Enter or a typed character on a field give the event a click on it gives
  // (the character goes into the field's editor); Esc gives the escape control's event;
  // F1 shows the help lines. Other keys do nothing.
  std::optional<FieldEvent> Key(const std::string& key);
  // The focused control (kNoControl: none), drawn focused: a button as a focused button, a field
  // or an option with the text cursor on it; the one before drawn as it was.
  void Focus(int id);
  int Focused() const { return focus_; }
  // The control whose event Esc gives (kNoControl: Esc does nothing).
  void SetEscape(int id) { escape_ = id; }
  // What F1 shows: a line for each key of the screen.
  void SetHelp(std::span<const std::string_view> lines) { help_ = lines; }
  // One control alone.
  bool Clicked(int id) const;
  // The line editor over a field, from empty: the text typed, or Esc's text.
  std::string Edit(int id) const;
  // The editor with its first key already typed.
  std::string Edit(int id, std::string_view firstKey) const;

  // A field's cells blanked in its attribute, then text in it.
  void ShowValue(int id, std::string_view text) const;
  // The mark on an option, taken off the one of its group that had it.
  void Choose(int id);
  // The option of the group that has the mark; 0 while none has.
  int Chosen(int group = 0) const;
  void Draw(int id, int style) const;

 private:
  int ClickWidth(const Control& c) const;
  size_t IndexOf(int id) const;
  bool Focusable(size_t i, bool buttonsOnly) const;
  // The next focusable control from the focus, forward or back, wrapping round.
  int Step(bool forward, bool buttonsOnly) const;
  FieldEvent Activate(const Control& c, std::string_view firstKey);

  std::vector<Control> controls_;
  std::vector<bool> enabled_;
  std::vector<bool> marked_;
  int focus_ = kNoControl;
  int escape_ = kNoControl;
  std::span<const std::string_view> help_;
};

}  // namespace txtmode
