#include "program/program.h"

#include <cstdio>
#include <cstdlib>

namespace program {

namespace {
// One run per thread: --list searches several disks at once, each on a machine of its own.
thread_local Run* gCurrent = nullptr;
}  // namespace

Run& Current() {
  if (gCurrent == nullptr) {
    std::fputs("hdsector: no program run\n", stderr);
    std::abort();
  }
  return *gCurrent;
}

bool Running() {
  return gCurrent != nullptr;
}

Run::Run(pc::Door& door) : door_(door), memory_(door.ConventionalMemory()), previous_(gCurrent) {
  gCurrent = this;
}

Run::~Run() {
  for (const Resident& r : resident_) Free(r.block);
  gCurrent = previous_;
}

void Run::Free(uint16_t block) {
  pc::RegisterArray r;
  r.ax = 0x4900;
  r.es = block;
  door_.Interrupt(0x21, r);
}

std::optional<pc::FarPointer> Run::ResidentBlock(const void* tag, size_t bytes, uint16_t align) {
  for (Resident& r : resident_) {
    if (r.tag != tag) continue;
    if (r.bytes >= bytes) return pc::FarPointer{r.segment, 0};
    Free(r.block);
    r = resident_.back();
    resident_.pop_back();
    break;
  }
  if (align == 0) align = 1;
  // DOS places a block on any paragraph: asking for align - 1 more leaves room to start on
  // a multiple of align.
  const size_t paragraphs = (bytes + 15) / 16 + (align - 1);
  if (paragraphs > 0xFFFF) return std::nullopt;
  pc::RegisterArray r;
  r.ax = 0x4800;
  r.bx = static_cast<uint16_t>(paragraphs);
  door_.Interrupt(0x21, r);
  if (r.Carry()) return std::nullopt;
  const uint16_t block = r.ax;
  const auto segment = static_cast<uint16_t>((block + align - 1) / align * align);
  resident_.push_back({tag, block, segment, bytes});
  return pc::FarPointer{segment, 0};
}

}  // namespace program
