// INT 21h: the DOS services of the model (memory blocks, program end, and the file
// functions of dos_files.h).

#include "pc/bios/services.h"
#include "pc/dos/dos_files.h"
#include "pc/machine.h"

namespace pc {

void DosService(Machine& m, RegisterArray& r) {
  r.SetCarry(false);
  switch (r.Ah()) {
    case 0x48:
      if (auto seg = m.memory().AllocateParagraphs(r.bx)) {
        r.ax = *seg;
      } else {
        r.ax = dos_error::kInsufficientMemory;
        r.SetCarry(true);
      }
      break;
    case 0x49:
      if (!m.memory().FreeSegment(r.es)) {
        r.ax = dos_error::kInvalidBlock;
        r.SetCarry(true);
      }
      break;
    case 0x4C:
      m.SyncDisks();
      if (m.host() != nullptr) m.host()->Flush(m);
      throw ProgramStopped("program ended", r.Al());
    default:
      if (DosFileService(m, r)) break;
      r.ax = dos_error::kInvalidFunction;
      r.SetCarry(true);
      break;
  }
}

}  // namespace pc
