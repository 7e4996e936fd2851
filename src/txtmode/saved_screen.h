#pragma once
// The screen under a pop-up window: saved with the pointer off before the window is drawn,
// put back when it closes. Pop-ups nest, each with its own.

#include "txtmode/screen.h"

namespace txtmode {

class SavedScreen {
 public:
  // Where the pointer comes back once the rectangle is saved: at once, or after the
  // window is drawn (the caller then shows it).
  enum class Pointer { ShownAtOnce, ShownByCaller };

  SavedScreen(int row, int column, int width, int height, Pointer pointer = Pointer::ShownAtOnce);
  // Puts the rectangle back and drops the keys typed at the pop-up; a screen that ends
  // the program leaves it.
  void Restore() const;

 private:
  int row_;
  int column_;
  RegionBuffer cells_;
};

}  // namespace txtmode
