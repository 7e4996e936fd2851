#pragma once
// What a long pass over the disk (a scan, a transfer) tells the screen that runs it, and
// asks it, after every chunk (and a transfer once before it writes). The engines draw nothing and
// poll nothing: the screen's progress line does both, and a test or a command-line run passes the
// silent one.

#include <cstdint>

namespace app {

class WorkProgress {
 public:
  virtual ~WorkProgress() = default;
  // Before the first chunk: how many sectors the pass is to cover.
  virtual void Begin(uint64_t /*sectors*/) {}
  // Before a transfer that the undo journal cannot hold writes anything: true goes on
  // without undo. Without a person to ask, nothing is written.
  virtual bool GoOnWithoutUndo() { return false; }
  // Before the first write of a transfer, while the undo journal takes the old sectors
  // of all it will write: how many it has so far.
  virtual void Journaled(uint64_t /*sectors*/) {}
  // After a chunk that has a share to show: the whole percentage.
  virtual void Percent(double /*p*/) {}
  // After every chunk: the sectors done so far.
  virtual void Moved(uint64_t /*done*/) {}
  // After every chunk: true ends the pass there.
  virtual bool StopAsked() { return false; }
};

}  // namespace app
