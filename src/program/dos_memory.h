#pragma once
// A block of conventional memory taken from DOS (INT 21h 48h) and given back (49h) when
// it goes out of scope: where the program's buffers live when a service must see them
// by segment and offset.

#include <cstddef>
#include <cstdint>
#include <span>

#include "door/memory_map.h"

namespace program {

class DosBlock {
 public:
  explicit DosBlock(size_t bytes);
  ~DosBlock();
  DosBlock(const DosBlock&) = delete;
  DosBlock& operator=(const DosBlock&) = delete;

  // A request DOS cannot meet (more than 64K paragraphs, or more than the arena holds)
  // gives a block that is not ok, of size 0 and no bytes.
  bool ok() const { return segment_ != 0; }
  pc::FarPointer at() const { return {segment_, 0}; }
  size_t size() const { return size_; }
  std::span<uint8_t> bytes();

 private:
  uint16_t segment_ = 0;
  size_t size_ = 0;
};

}  // namespace program
