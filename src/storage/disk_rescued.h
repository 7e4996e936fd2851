#pragma once
// A rescued image seen through its rescue map: the sectors the map calls bad or not yet
// rescued fail to read with a status saying which, so that nothing shows the image's
// holes as the disk's data. A sector written through it holds data from then on.

#include <memory>

#include "base/rescue_map.h"
#include "storage/disk_wrapper.h"

namespace storage {

class RescuedDisk : public WrappedDisk {
 public:
  RescuedDisk(std::unique_ptr<DiskDevice> inner, base::RescueMap map)
      : WrappedDisk(std::move(inner)), map_(std::move(map)) {}

  JournalDisk* Journal() override { return inner().Journal(); }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;

 private:
  base::RescueMap map_;
};

}  // namespace storage
