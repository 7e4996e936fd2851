#pragma once
// A disk of any size for screen tests: sectors that were never written read as zeros,
// and the geometry it reports is the one it was given.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "storage/disk_device.h"

namespace testing_support {

class SparseDisk : public storage::DiskDevice {
 public:
  SparseDisk(uint64_t sectors, storage::DiskGeometry geometry) : sectors_(sectors) {
    OverrideGeometry(geometry);
  }

  // A partition-table entry of sector 0 (index 0..3): type, first sector and count.
  void SetPartition(int index, uint8_t type, uint32_t first, uint32_t count) {
    auto& mbr = sectors[0];
    uint8_t* e = mbr.data() + 446 + 16 * index;
    e[4] = type;
    std::memcpy(e + 8, &first, 4);
    std::memcpy(e + 12, &count, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
  }

  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return false; }
  std::string Name() const override { return "sparse test disk"; }

  std::map<uint64_t, std::array<uint8_t, storage::kSectorBytes>> sectors;

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override {
    for (uint32_t i = 0; i < count; ++i) {
      auto it = sectors.find(lba + i);
      uint8_t* dst = out.data() + i * storage::kSectorBytes;
      if (it == sectors.end()) {
        std::memset(dst, 0, storage::kSectorBytes);
      } else {
        std::memcpy(dst, it->second.data(), storage::kSectorBytes);
      }
    }
    return storage::disk_status::kOk;
  }
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override {
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(sectors[lba + i].data(), in.data() + i * storage::kSectorBytes,
                  storage::kSectorBytes);
    }
    return storage::disk_status::kOk;
  }

 private:
  uint64_t sectors_;
};

}  // namespace testing_support
