#include "txtmode/saved_screen.h"

#include "mouse/mouse.h"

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
}

}  // namespace txtmode
