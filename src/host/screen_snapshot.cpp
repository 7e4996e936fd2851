/*
 * Take copies the values that Matches later compares with the live machine. Both must cover the
 * same fields, or a change in the one left out goes unnoticed.
 */
#include "host/screen_snapshot.h"

#include <algorithm>

#include "pc/machine.h"

namespace host {

// The text page is compared first and the font blocks last; && stops at the first difference.
bool ScreenSnapshot::Matches(const pc::Machine& m) const {
  const pc::VideoAdapter& v = m.video();
  const auto live = m.memory().TextPage();
  return std::equal(live.begin(), live.end(), page.begin()) && v.palette == palette &&
         v.characterMapSelect == characterMapSelect && v.cursor == cursor &&
         m.mouse().X() == mouseX && m.mouse().Y() == mouseY &&
         m.mouse().Visible() == mouseVisible && v.blocks == blocks;
}

void ScreenSnapshot::Take(const pc::Machine& m) {
  const pc::VideoAdapter& v = m.video();
  const auto live = m.memory().TextPage();
  std::copy(live.begin(), live.end(), page.begin());
  blocks = v.blocks;
  palette = v.palette;
  characterMapSelect = v.characterMapSelect;
  cursor = v.cursor;
  mouseX = m.mouse().X();
  mouseY = m.mouse().Y();
  mouseVisible = m.mouse().Visible();
}

}  // namespace host
