#include "app/undoable_writes.h"

#include "door/door.h"
#include "hddll/write_announce.h"
#include "txtmode/dialog.h"

namespace app {

UndoableWrites::UndoableWrites(int64_t first, int64_t count) {
  bool withoutUndo = false;
  if (hddll::UndoCover(static_cast<double>(first), static_cast<double>(count)) ==
      hddll::kUndoTooLarge) {
    std::string question = "Too big to undo. Go on?";
    if (txtmode::InputDialog(question, txtmode::kDialogYesNo) == 0) {
      refusal_ = "Nothing written: too big to undo";
      return;
    }
    withoutUndo = true;
  }
  if (hddll::BeginWrites(static_cast<double>(first), static_cast<double>(count), withoutUndo) !=
      0) {
    refusal_ = "No undo journal: nothing written";
  }
}

UndoableWrites::~UndoableWrites() {
  try {
    hddll::EndWrites();
  } catch (const pc::ProgramStopped&) {
    // Never out of a destructor: a host repeats a stop at the program's next poll.
  }
}

}  // namespace app
