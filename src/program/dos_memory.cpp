/*
 * Requests and frees the block through the current run's door, with segment_ 0 marking a request
 * that failed.
 */
#include "program/dos_memory.h"

#include "program/program.h"

namespace program {

DosBlock::DosBlock(size_t bytes) {
  // DOS counts paragraphs in 16 bits: a block it cannot name is refused, never cut.
  const size_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return;
  pc::RegisterArray r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>(paragraphs);
  Door().Interrupt(0x21, r);
  if (!r.Carry()) {
    segment_ = r.ax;
    size_ = bytes;
  }
}

DosBlock::~DosBlock() {
  // Door() aborts when no run is in progress, so a block that outlives its run is not freed here.
  if (segment_ == 0 || !Running()) return;
  pc::RegisterArray r;
  r.ax = 0x4900;
  r.es = segment_;
  Door().Interrupt(0x21, r);
}

std::span<uint8_t> DosBlock::bytes() {
  if (segment_ == 0) return {};
  const size_t linear = at().Linear();
  const std::span<uint8_t> memory = Current().memory();
  // Testing linear first keeps the subtraction from wrapping below zero.
  if (linear > memory.size() || size_ > memory.size() - linear) return {};
  return memory.subspan(linear, size_);
}

}  // namespace program
