/*
 * Checks reads and writes before a disk's own sector routine runs, and turns host error numbers
 * into BIOS statuses. Both entry points announce the request and clear the host error first, so a
 * refusal leaves no stale number behind. A failed sync stays pending in the base class until a
 * write or a commit collects it.
 */
#include "storage/disk_device.h"

#include <cerrno>

namespace storage {

DiskGeometry StandardGeometry(uint64_t sectors) {
  // A cylinder is 255 * 63 = 16065 sectors: 1000000 sectors give 62 cylinders with the last 3970
  // outside them, and a disk under 16065 gives 0.
  constexpr uint64_t kHeads = 255, kSectorsPerTrack = 63;
  const uint64_t cylinders = sectors / (kHeads * kSectorsPerTrack);
  return {static_cast<uint32_t>(cylinders > UINT32_MAX ? UINT32_MAX : cylinders), kHeads,
          kSectorsPerTrack};
}

uint8_t DiskDevice::Read(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  Requested(false, lba, count);
  SetHostError(0);
  if (out.size() < uint64_t{count} * kSectorBytes) return disk_status::kBadParameter;
  if (!InsideDisk(lba, count, SectorCount())) return disk_status::kSectorNotFound;
  if (count == 0) return disk_status::kOk;
  return ReadSectors(lba, count, out);
}

uint8_t DiskDevice::Write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  Requested(true, lba, count);
  SetHostError(0);
  if (in.size() < uint64_t{count} * kSectorBytes) return disk_status::kBadParameter;
  if (ReadOnly()) return disk_status::kWriteProtected;
  if (!InsideDisk(lba, count, SectorCount())) return disk_status::kSectorNotFound;
  // Tested after protection and bounds, so a refused write does not use up the pending failure,
  // but before the empty-write exit, so a zero-count write still reports it.
  if (lostWrite_ != disk_status::kOk) return ReportLostWrite();
  if (count == 0) return disk_status::kOk;
  return WriteSectors(lba, count, in);
}

uint8_t DiskDevice::ReportLostWrite() {
  const uint8_t status = lostWrite_;
  SetHostError(lostWriteError_);
  NoteLostWrite(disk_status::kOk, 0);
  return status;
}

uint8_t StatusForHostError(int error, bool write) {
  switch (error) {
    case 0:
      return disk_status::kOk;
    case EIO:
    case EBADMSG:  // a checksum the kernel or the file system refused
      return write ? disk_status::kWriteFault : disk_status::kUncorrectable;
    case EROFS:
    case EPERM:
    case EACCES:
      return disk_status::kWriteProtected;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return disk_status::kWriteFault;  // the medium cannot take the sectors
    case ENXIO:
    case EINVAL:
    case EOVERFLOW:
      return disk_status::kSectorNotFound;  // beyond what the device holds
    case ENOMEDIUM:
    case ENODEV:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE:
    case ECONNRESET:
      return disk_status::kNotReady;
    case ETIMEDOUT:
      return disk_status::kTimeout;
    default:
      return disk_status::kUndefined;
  }
}

}  // namespace storage
