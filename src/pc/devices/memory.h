#pragma once
// The first megabyte of the PC: conventional memory with the BIOS data area, the colour
// text page and the DOS memory arena from which programs take their buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/page_aligned.h"
#include "door/memory_map.h"

namespace pc {

// Memory handed out by the DOS allocator: from the end of the low system area to the
// start of video memory, in paragraphs.
inline constexpr uint16_t kArenaFirstSegment = 0x1000;
inline constexpr uint16_t kArenaEndSegment = 0xA000;

class Memory {
 public:
  Memory();

  uint8_t Read8(uint32_t linear) const { return bytes_[linear % kMemorySize]; }
  void Write8(uint32_t linear, uint8_t v) { bytes_[linear % kMemorySize] = v; }
  uint16_t Read16(uint32_t linear) const { return static_cast<uint16_t>(Load(linear, 2)); }
  void Write16(uint32_t linear, uint16_t v) { Store(linear, 2, v); }
  uint32_t Read32(uint32_t linear) const { return static_cast<uint32_t>(Load(linear, 4)); }
  void Write32(uint32_t linear, uint32_t v) { Store(linear, 4, v); }
  uint64_t Read64(uint32_t linear) const { return Load(linear, 8); }
  void Write64(uint32_t linear, uint64_t v) { Store(linear, 8, v); }

  // A block of n bytes at a far address; nullopt when it would run past the first
  // megabyte, which a guest's bad pointer must not turn into a host fault.
  std::optional<std::span<uint8_t>> Block(FarPointer at, size_t n);

  std::span<uint8_t> All() { return {bytes_.data(), bytes_.size()}; }
  std::span<uint8_t, kTextPageBytes> TextPage() {
    return std::span<uint8_t, kTextPageBytes>(bytes_.data() + (kTextSegment << 4), kTextPageBytes);
  }
  std::span<const uint8_t, kTextPageBytes> TextPage() const {
    return std::span<const uint8_t, kTextPageBytes>(bytes_.data() + (kTextSegment << 4),
                                                    kTextPageBytes);
  }

  uint8_t HardDiskCount() const { return Read8((kBiosDataSegment << 4) + kBdaHardDiskCount); }
  void SetHardDiskCount(uint8_t n) { Write8((kBiosDataSegment << 4) + kBdaHardDiskCount, n); }

  // DOS allocate and free (INT 21h 48h/49h): first fit over the arena, in paragraphs.
  std::optional<uint16_t> AllocateParagraphs(uint16_t paragraphs);
  bool FreeSegment(uint16_t segment);

 private:
  uint64_t Load(uint32_t linear, size_t width) const;
  void Store(uint32_t linear, size_t width, uint64_t v);

  struct ArenaBlock {
    uint16_t segment;
    uint16_t paragraphs;
  };
  base::PageAlignedVector<uint8_t> bytes_;  // linear address 0 starts a host page
  std::vector<ArenaBlock> used_;            // sorted by segment
};

}  // namespace pc
