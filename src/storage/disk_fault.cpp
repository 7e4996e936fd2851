/*
 * Cuts a request short at a planned fault and passes the part before it to the wrapped disk's
 * checked Read or Write.
 */
#include "storage/disk_fault.h"

#include <algorithm>

namespace storage {

FaultDisk::FaultDisk(std::unique_ptr<DiskDevice> inner, FaultPlan plan)
    : WrappedDisk(std::move(inner)), plan_(std::move(plan)) {}

uint8_t FaultDisk::ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  uint32_t good = count;
  // The first planned error at or after lba, so the subtraction cannot wrap: with 12 planned,
  // reading 8 from 10 gives 2 good sectors.
  const auto bad = plan_.readErrors.lower_bound(lba);
  if (bad != plan_.readErrors.end() && *bad - lba < count) {
    good = static_cast<uint32_t>(*bad - lba);
  }
  if (plan_.shortReadSectors) good = std::min(good, *plan_.shortReadSectors);
  if (good == count) return inner().Read(lba, count, out);
  // The sectors before the failure arrive, as from a drive that stops at a bad sector.
  if (good > 0) inner().Read(lba, good, out);
  return disk_status::kSectorNotFound;
}

uint8_t FaultDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  // Requested has already counted this write, so the first one compares as 1 and a plan of 0
  // matches none.
  if (writes_ == plan_.failingWrite) return disk_status::kWriteFault;
  if (plan_.shortWriteSectors && *plan_.shortWriteSectors < count) {
    if (*plan_.shortWriteSectors > 0) {
      inner().Write(lba, *plan_.shortWriteSectors, in);
    }
    return disk_status::kWriteFault;
  }
  return inner().Write(lba, count, in);
}

}  // namespace storage
