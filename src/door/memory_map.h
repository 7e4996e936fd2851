#pragma once
// The first megabyte as a program sees it: far pointers and the fixed addresses of the
// BIOS data area and the colour text page, named once.

#include <cstdint>

namespace pc {

struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t Linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
  bool operator==(const FarPointer&) const = default;
};

// Fixed addresses, named once.
inline constexpr uint32_t kMemorySize = 0x100000;
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaHardDiskStatus = 0x0074;  // of the last disk operation
inline constexpr uint16_t kBdaHardDiskCount = 0x0075;
// Ours, in the intra-application area: a word the machine counts up each time long work is
// shown a frame, so that work can poll its stop button and draw its progress once a frame
// by reading memory, not once a request.
inline constexpr uint16_t kBdaBusyFrames = 0x00F0;
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr uint32_t kTextPageBytes = kTextRows * kTextColumns * 2;

}  // namespace pc
