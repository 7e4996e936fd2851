#include "txtmode/field_set.h"

#include <stdexcept>
#include <string>

#include "txtmode/line_edit.h"
#include "txtmode/screen.h"

namespace txtmode {

bool FieldEvent::Cancelled() const {
  return edited && LineEditCancelled(text);
}

FieldSet::FieldSet(std::span<const Control> controls)
    : controls_(controls.begin(), controls.end()),
      enabled_(controls.size(), true),
      marked_(controls.size(), false) {}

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

void FieldSet::Enable(int id, bool on) {
  enabled_[IndexOf(id)] = on;
}

int FieldSet::ClickWidth(const Control& c) const {
  if (c.clickWidth > 0) return c.clickWidth;
  if (c.kind == ControlKind::Button) return c.text.Width();
  return c.editWidth > 0 ? c.editWidth : c.width;
}

bool FieldSet::Clicked(int id) const {
  const Control& c = (*this)[id];
  if (c.kind == ControlKind::Button)
    return ButtonClicked(c.row, c.column, c.text.Text(), c.buttonKind);
  // Runs of blanks: they draw nothing while pressed and leave the text cursor on the first.
  const std::string blanks(static_cast<size_t>(ClickWidth(c)), ' ');
  return ButtonClicked(c.row, c.column, blanks, kButtonKindZone);
}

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
  const Control& c = (*this)[id];
  return LineEdit(c.row, c.column, c.editWidth > 0 ? c.editWidth : c.width,
                  c.editAttribute >= 0 ? c.editAttribute : c.attribute);
}

void FieldSet::ShowValue(int id, std::string_view text) const {
  const Control& c = (*this)[id];
  PrintAt(c.row, c.column, std::string(static_cast<size_t>(c.width), ' '), c.attribute);
  PrintAt(c.row, c.column, text, c.attribute);
}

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
