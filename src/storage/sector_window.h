#pragma once
// Sectors a disk read ahead in one large request, kept coherent with the disk's writes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/page_aligned.h"
#include "storage/disk_device.h"

namespace storage {

struct SectorWindow {
  base::PageAlignedVector<uint8_t> bytes;
  uint64_t lba = 0;
  uint64_t sectors = 0;  // those of bytes it serves; none after Drop

  bool Holds(uint64_t at, uint64_t count) const {
    return at >= lba && InsideDisk(at - lba, count, sectors);
  }
  // The count sectors at `at`, which the window holds, into out.
  void CopyOut(uint64_t at, uint32_t count, std::span<uint8_t> out) const {
    std::memcpy(out.data(), bytes.data() + (at - lba) * kSectorBytes, size_t{count} * kSectorBytes);
  }
  // A write of count sectors at `at` went ahead: the part the window holds takes its bytes.
  void Update(uint64_t at, uint32_t count, std::span<const uint8_t> in) {
    const uint64_t from = std::max(at, lba);
    const uint64_t to = std::min(at + count, lba + sectors);
    if (from < to) {
      std::memcpy(bytes.data() + (from - lba) * kSectorBytes,
                  in.data() + (from - at) * kSectorBytes, (to - from) * kSectorBytes);
    }
  }
  // What the disk holds is unknown now: nothing more is served from the window.
  void Drop() { sectors = 0; }
};

}  // namespace storage
