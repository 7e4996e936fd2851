#pragma once
// A disk held in memory, for tests.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/disk_device.h"

namespace storage {

class MemoryDisk : public DiskDevice {
 public:
  explicit MemoryDisk(uint64_t sectors, bool readOnly = false);
  // A disk holding these bytes; a trailing part sector is not addressable.
  MemoryDisk(std::vector<uint8_t> bytes, bool readOnly);

  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return readOnly_; }
  std::string Name() const override { return "memory disk"; }

  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::span<uint8_t> Sector(uint64_t lba);

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t sectors_;
  bool readOnly_;
};

}  // namespace storage
