/*
 * Checks a read against the rescue map before the inner disk is asked, and marks sectors finished
 * there once a write of them succeeds.
 */
#include "storage/disk_rescued.h"

namespace storage {

uint8_t RescuedDisk::ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  // A bad sector among the request says more than one not tried yet.
  uint8_t status = disk_status::kOk;
  // Steps by runs of one state and goes on past unrescued ones, since a Bad run may still follow.
  for (uint64_t at = lba; at < lba + count;) {
    const base::SectorState state = map_.At(at);
    if (state == base::SectorState::Bad) {
      status = disk_status::kMappedBad;
      break;
    }
    if (state != base::SectorState::Finished) status = disk_status::kMappedNotRescued;
    const auto run = map_.NextRun(state, at);
    at = run->first + run->count;
  }
  if (status != disk_status::kOk) {
    // The inner disk was not asked, so no earlier request's host error may remain.
    SetHostError(0);
    return status;
  }
  return WrappedDisk::ReadSectors(lba, count, out);
}

uint8_t RescuedDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  const uint8_t status = WrappedDisk::WriteSectors(lba, count, in);
  if (status == disk_status::kOk) map_.Set(lba, count, base::SectorState::Finished);
  return status;
}

}  // namespace storage
