/*
 * Appends a copy of each interrupt, with the glyph bytes of a font load, since the program may
 * later reuse that memory.
 */
#include "pc/call_recorder.h"

namespace pc {

void CallRecorder::Record(int number, const RegisterArray& regs, Memory& memory) {
  InterruptCall call{number, regs, {}};
  if (number == 0x10 && regs.ax == 0x1110) {
    const size_t n = static_cast<size_t>(regs.cx) * regs.Bh();
    if (auto block = memory.Block({regs.es, regs.bp}, n)) {
      call.payload.assign(block->begin(), block->end());
    }
  }
  calls_.push_back(std::move(call));
}

}  // namespace pc
