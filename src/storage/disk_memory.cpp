/*
 * Serves sector reads and writes by copying to and from one byte vector, in which sector lba
 * starts at lba * kSectorBytes. The copies rely on a run that already lies within the disk.
 */
#include "storage/disk_memory.h"

#include <cstring>

namespace storage {

MemoryDisk::MemoryDisk(uint64_t sectors, bool readOnly)
    : bytes_(sectors * kSectorBytes), sectors_(sectors), readOnly_(readOnly) {}

// bytes_ is declared before sectors_, so it is filled by the time its size is divided: with
// 512-byte sectors, 1300 bytes make 2.
MemoryDisk::MemoryDisk(std::vector<uint8_t> bytes, bool readOnly)
    : bytes_(std::move(bytes)), sectors_(bytes_.size() / kSectorBytes), readOnly_(readOnly) {}

std::span<uint8_t> MemoryDisk::Sector(uint64_t lba) {
  if (lba >= sectors_) return {};
  return std::span<uint8_t>(bytes_).subspan(lba * kSectorBytes, kSectorBytes);
}

uint8_t MemoryDisk::ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  std::memcpy(out.data(), bytes_.data() + lba * kSectorBytes, count * kSectorBytes);
  return disk_status::kOk;
}

uint8_t MemoryDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  std::memcpy(bytes_.data() + lba * kSectorBytes, in.data(), count * kSectorBytes);
  return disk_status::kOk;
}

}  // namespace storage
