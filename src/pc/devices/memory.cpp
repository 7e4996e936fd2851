#include "pc/devices/memory.h"

#include <algorithm>

namespace pc {

Memory::Memory() : bytes_(kMemorySize, 0) {}

uint16_t Memory::Read16(uint32_t linear) const {
  return static_cast<uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
}
void Memory::Write16(uint32_t linear, uint16_t v) {
  Write8(linear, static_cast<uint8_t>(v));
  Write8(linear + 1, static_cast<uint8_t>(v >> 8));
}
uint32_t Memory::Read32(uint32_t linear) const {
  return Read16(linear) | (static_cast<uint32_t>(Read16(linear + 2)) << 16);
}
void Memory::Write32(uint32_t linear, uint32_t v) {
  Write16(linear, static_cast<uint16_t>(v));
  Write16(linear + 2, static_cast<uint16_t>(v >> 16));
}
uint64_t Memory::Read64(uint32_t linear) const {
  return Read32(linear) | (static_cast<uint64_t>(Read32(linear + 4)) << 32);
}
void Memory::Write64(uint32_t linear, uint64_t v) {
  Write32(linear, static_cast<uint32_t>(v));
  Write32(linear + 4, static_cast<uint32_t>(v >> 32));
}

std::optional<std::span<uint8_t>> Memory::Block(FarPointer at, size_t n) {
  const size_t start = at.Linear();
  if (start > kMemorySize || n > kMemorySize - start) return std::nullopt;
  return std::span<uint8_t>(bytes_.data() + start, n);
}

std::optional<uint16_t> Memory::AllocateParagraphs(uint16_t paragraphs) {
  if (paragraphs == 0) paragraphs = 1;
  uint32_t candidate = kArenaFirstSegment;
  auto it = used_.begin();
  for (;; ++it) {
    const uint32_t limit = (it == used_.end()) ? kArenaEndSegment : it->segment;
    if (candidate + paragraphs <= limit) {
      const auto seg = static_cast<uint16_t>(candidate);
      used_.insert(it, ArenaBlock{seg, paragraphs});
      std::fill_n(bytes_.begin() + (static_cast<size_t>(seg) << 4),
                  static_cast<size_t>(paragraphs) << 4, uint8_t{0});
      return seg;
    }
    if (it == used_.end()) return std::nullopt;
    candidate = static_cast<uint32_t>(it->segment) + it->paragraphs;
  }
}

bool Memory::FreeSegment(uint16_t segment) {
  auto it = std::find_if(used_.begin(), used_.end(),
                         [segment](const ArenaBlock& b) { return b.segment == segment; });
  if (it == used_.end()) return false;
  used_.erase(it);
  return true;
}

}  // namespace pc
