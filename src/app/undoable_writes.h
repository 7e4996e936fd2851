#pragma once
// The run a transfer is about to overwrite, announced to the undo journal, which takes
// all of its old sectors before the first write; a run past the journal's limit goes on
// without undo only after a yes. The announcement ends with the transfer, however it ends.

#include <cstdint>
#include <string>

namespace app {

class StopLatch;
class WorkProgress;

class UndoableWrites {
 public:
  // The journal's progress goes to progress, which is also asked whether a run the journal
  // cannot hold goes on without undo; a stop while it works ends the journal there
  // (stop.stopped(): nothing may be written).
  UndoableWrites(int64_t first, int64_t count, StopLatch& stop, WorkProgress& progress);
  ~UndoableWrites();
  UndoableWrites(const UndoableWrites&) = delete;
  UndoableWrites& operator=(const UndoableWrites&) = delete;
  // Why nothing may be written; empty when the transfer may go ahead.
  const std::string& refusal() const { return refusal_; }

 private:
  std::string refusal_;
};

}  // namespace app
