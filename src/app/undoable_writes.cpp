#include "app/undoable_writes.h"

#include "app/stop_latch.h"
#include "app/work_progress.h"
#include "door/door.h"
#include "hddll/write_announce.h"

namespace app {

UndoableWrites::UndoableWrites(int64_t first, int64_t count, StopLatch& stop,
                               WorkProgress& progress) {
  bool withoutUndo = false;
  const int16_t cover = hddll::UndoCover(static_cast<double>(first), static_cast<double>(count));
  if (cover == hddll::kUndoTooLarge) {
    if (!progress.GoOnWithoutUndo()) {
      refusal_ = "Nothing written: too big to undo";
      return;
    }
    withoutUndo = true;
  }
  uint64_t journaled = 0;
  uint8_t status = 0;
  do {
    // A step repeated after a stop journals its sectors again, which is harmless.
    status = stop.Call([&] {
      return hddll::BeginWritesStep(static_cast<double>(first), static_cast<double>(count),
                                    withoutUndo, journaled);
    });
    if (status == 0 && cover == hddll::kUndoCovered) progress.Journaled(journaled);
  } while (status == 0 && journaled < static_cast<uint64_t>(count) && !stop.stopped());
  if (status != 0) refusal_ = "No undo journal: nothing written";
}

UndoableWrites::~UndoableWrites() {
  try {
    hddll::EndWrites();
  } catch (const pc::ProgramStopped&) {
    // Never out of a destructor: a host repeats a stop at the program's next poll.
  }
}

}  // namespace app
