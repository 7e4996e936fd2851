#include "pc/dos/dos_memory.h"

#include "pc/machine.h"

namespace pc {

DosBlock::DosBlock(size_t bytes) {
  // DOS counts paragraphs in 16 bits: a block it cannot name is refused, never cut.
  const size_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return;
  RegisterArray r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>(paragraphs);
  CurrentMachine().Interrupt(0x21, r);
  if (!r.Carry()) {
    segment_ = r.ax;
    size_ = bytes;
  }
}

DosBlock::~DosBlock() {
  if (segment_ == 0 || !HasCurrentMachine()) return;
  RegisterArray r;
  r.ax = 0x4900;
  r.es = segment_;
  CurrentMachine().Interrupt(0x21, r);
}

std::span<uint8_t> DosBlock::bytes() {
  if (segment_ == 0) return {};
  auto block = CurrentMachine().memory().Block(at(), size_);
  return block ? *block : std::span<uint8_t>{};
}

}  // namespace pc
