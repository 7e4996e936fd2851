#include "txtmode/saved_screen.h"

#include "mouse/mouse.h"
#include "txtmode/console.h"

namespace txtmode {

SavedScreen::SavedScreen(int row, int column, int width, int height, Pointer pointer)
    : row_(row), column_(column), cells_(width, height) {
  // The pointer is off while the cells are read, so none of them holds it.
  mouse::MouseHide();
  SaveRegion(row, column, width, height, cells_);
  if (pointer == Pointer::ShownAtOnce) mouse::MouseShow();
}

void SavedScreen::Restore() const {
  RestoreRegion(row_, column_, cells_);
  // The pop-up is gone: what was typed at it is not for the screen under it.
  DropKeys();
}

}  // namespace txtmode
