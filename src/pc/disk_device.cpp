/*
 * Derives a disk geometry from a sector count with fixed heads and sectors, dropping a partial
 * last cylinder.
 */
#include "pc/disk_device.h"

namespace pc {

DiskGeometry StandardGeometry(uint64_t sectors) {
  constexpr uint64_t kHeads = 255, kSectorsPerTrack = 63;
  const uint64_t cylinders = sectors / (kHeads * kSectorsPerTrack);
  return {static_cast<uint32_t>(cylinders > UINT32_MAX ? UINT32_MAX : cylinders), kHeads,
          kSectorsPerTrack};
}

}  // namespace pc
