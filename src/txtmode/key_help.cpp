/*
 * Shows a modal window of help lines, sized to its text and centred, until a key or a click on its
 * button closes it, then puts the page back. It polls its own one-button FieldSet but reads keys
 * itself, so F1 closes the window rather than opening another.
 */
#include "txtmode/key_help.h"

#include <algorithm>
#include <string>

#include "txtmode/console.h"
#include "txtmode/field_set.h"
#include "txtmode/labels.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace txtmode {

namespace {

constexpr int kTextAttribute = 0x7C;  // block 0, as the notices' messages
constexpr int kCloseButton = 1;

}  // namespace

void ShowKeyHelp(std::span<const std::string_view> lines) {
  // Lines beyond this limit are dropped, which keeps the window shorter than the page.
  const int shown = std::min(static_cast<int>(lines.size()), kRows - 6);
  size_t widest = 0;
  for (const std::string_view line : lines.first(static_cast<size_t>(shown))) {
    widest = std::max(widest, line.size());
  }
  const int width = std::clamp(static_cast<int>(widest) + 4, 20, kColumns - 4);
  // The four extra rows are two borders, a blank row and the button row: four lines give height 8,
  // with the button at top + 6.
  const int height = shown + 4;
  const int top = (kRows - height) / 2 + 1;
  const int left = (kColumns - width) / 2 + 1;
  // The window, its shadow's two columns and one more row below.
  const SavedScreen saved(top, left, width + 2, height + 1);
  SetTextCursor({.visible = false});
  DrawWindow(top, left, width, height, kWindowFlat);
  for (int i = 0; i < shown; ++i) {
    PrintAt(top + 1 + i, left + 2,
            lines[static_cast<size_t>(i)].substr(0, static_cast<size_t>(width - 4)),
            kTextAttribute);
  }
  const Control button[] = {
      ButtonControl(kCloseButton, top + height - 2, left + width / 2 - 2, labels::kYesButton)};
  FieldSet controls(button);
  controls.Draw(kCloseButton, kButtonFocused);
  for (;;) {
    if (controls.Poll()) break;
    const std::string key = ReadKeyNoWait();
    if (key.empty()) continue;
    // Without this wait, the screen underneath could see Enter still down on the port and act on
    // it.
    if (key.size() == 1 && key[0] == kEnter) WaitWhileEnterDown();
    break;
  }
  SetTextCursor({.visible = false});
  saved.Restore();
}

}  // namespace txtmode
