/*
 * Keeps the guest's memory in one byte array. Loads and stores wrap at its top, while a block is a
 * direct view into the array, so it has to be contiguous and is refused when it would cross the
 * end. The arena's bookkeeping lives in a separate host list, out of the guest's reach.
 */
#include "pc/devices/memory.h"

#include <algorithm>

#include "base/little_endian.h"

namespace pc {

Memory::Memory() : bytes_(kMemorySize, 0) {}

// Fields that run past the top of the first megabyte wrap to its start, as the 8086's
// addresses do.
uint64_t Memory::Load(uint32_t linear, size_t width) const {
  const size_t at = linear % kMemorySize;
  const size_t first = std::min(width, kMemorySize - at);
  const std::span<const uint8_t> all(bytes_.data(), bytes_.size());
  // A 4-byte load starting 2 bytes below the top takes its low half there and its high half from
  // address 0, shifted left by 16.
  const uint64_t low = base::LoadLe(all, at, first);
  return first == width ? low : low | base::LoadLe(all, 0, width - first) << (8 * first);
}

void Memory::Store(uint32_t linear, size_t width, uint64_t v) {
  const size_t at = linear % kMemorySize;
  const size_t first = std::min(width, kMemorySize - at);
  const std::span<uint8_t> all(bytes_.data(), bytes_.size());
  base::StoreLe(all, at, first, v);
  if (first < width) base::StoreLe(all, 0, width - first, v >> (8 * first));
}

std::optional<std::span<uint8_t>> Memory::Block(FarPointer at, size_t n) {
  const size_t start = at.Linear();
  // The first test keeps the subtraction from wrapping below zero, and comparing n with the room
  // left avoids an overflowing sum.
  if (start > kMemorySize || n > kMemorySize - start) return std::nullopt;
  return std::span<uint8_t>(bytes_.data() + start, n);
}

std::optional<uint16_t> Memory::AllocateParagraphs(uint16_t paragraphs) {
  if (paragraphs == 0) paragraphs = 1;
  uint32_t candidate = kArenaFirstSegment;
  auto it = used_.begin();
  for (;; ++it) {
    const uint32_t limit = (it == used_.end()) ? kArenaEndSegment : it->segment;
    // The candidate is the end of the previous block and the limit the start of the next, so this
    // tests one gap. Inserting at the iterator keeps the list sorted, which the walk relies on.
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
  // Only the exact first segment of a block frees it; an address inside one fails.
  if (it == used_.end()) return false;
  used_.erase(it);
  return true;
}

}  // namespace pc
