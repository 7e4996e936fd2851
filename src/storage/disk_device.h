#pragma once
// A disk behind the extended disk BIOS. Statuses are the BIOS's AH codes. Every request
// is checked here once (buffer size, bounds, write protection, a lost write pending), so
// nothing outside the disk is ever read or written, before the disk's own ReadSectors or
// WriteSectors sees it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/disk_status.h"

namespace storage {

class JournalDisk;

namespace disk_status = base::disk_status;
using base::InsideDisk;
using base::kSectorBytes;

// The status a disk gives for a host error number (errno) of a read or a write.
uint8_t StatusForHostError(int error, bool write);

struct DiskGeometry {
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
  bool operator==(const DiskGeometry&) const = default;
};

// 255 heads and 63 sectors per track, as many whole cylinders as the disk holds.
DiskGeometry StandardGeometry(uint64_t sectors);

// Device and inode of a host file, to recognise a disk under another name.
struct HostFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const HostFileId&) const = default;
};

class DiskDevice {
 public:
  virtual ~DiskDevice() = default;
  virtual uint64_t SectorCount() const = 0;
  virtual bool ReadOnly() const = 0;
  // out holds count * 512 bytes; on failure the bytes not transferred are left as they were.
  // A write's success means the sectors were taken: they may wait in the host's caches
  // until Sync, which the machine runs before anything follows that could show the
  // success (see Machine::SyncDisks).
  uint8_t Read(uint64_t lba, uint32_t count, std::span<uint8_t> out);
  uint8_t Write(uint64_t lba, uint32_t count, std::span<const uint8_t> in);
  // True while written sectors may not be durable yet.
  virtual bool Dirty() const { return false; }
  // Makes every written sector durable; the status of a write that failed to get there.
  // A failure stays pending (NoteLostWrite) until the program hears of it: from Commit,
  // or from the next write, which then fails with it.
  virtual uint8_t Sync() { return disk_status::kOk; }
  // Sync for the program (INT 13h E0h): also reports a failure an earlier Sync found.
  virtual uint8_t Commit() {
    const uint8_t status = Sync();
    const uint8_t lost = ReportLostWrite();
    return lost != disk_status::kOk ? lost : status;
  }
  // On: every read asks the disk for exactly the sectors requested, nothing ahead of
  // them, so that a rescue reads no sector it did not choose (a bad area read ahead
  // costs the time of its retries, and a finished one is read twice).
  virtual void ReadExactly(bool on) { (void)on; }
  // The run of sectors at or after lba that may hold other than zeros, up to the next run
  // that surely reads as zeros (an image file's holes): what a copy may skip. A disk that
  // cannot tell says all of it from lba on; {SectorCount(), 0} when only zeros follow.
  struct SectorRun {
    uint64_t first = 0;
    uint64_t count = 0;
  };
  virtual SectorRun NextData(uint64_t lba) {
    return {lba, SectorCount() - std::min(lba, SectorCount())};
  }
  virtual std::string Name() const = 0;
  // The host file the disk is, if it is one: the file services never write into it.
  virtual std::optional<HostFileId> HostFile() const { return std::nullopt; }
  // The host file behind the disk, if it is a loop device: never written by them either.
  virtual std::optional<HostFileId> BackingFile() const { return std::nullopt; }
  // The undo journal this disk's writes go through, if they go through one.
  virtual JournalDisk* Journal() { return nullptr; }
  // What the person should hear of the disk when the run ends (where its old sectors
  // went, what failed on the way), a line each.
  virtual std::vector<std::string> ClosingNotices() const { return {}; }

  // The host's error number behind the last failed request (errno), 0 when the last
  // request succeeded or failed without one (outside the disk, bad parameters). Kept for
  // the messages screens show; the BIOS offers it through INT 13h 01h in CX.
  int LastHostError() const { return hostError_; }

  // The geometry the BIOS reports: the standard one unless overridden (--geometry).
  DiskGeometry Geometry() const {
    return geometryOverride_ ? *geometryOverride_ : NaturalGeometry();
  }
  void OverrideGeometry(DiskGeometry g) { geometryOverride_ = g; }

 protected:
  // A request that passed the checks: count > 0, inside the disk, the buffer large
  // enough; for a write the disk is writable and no lost write is pending.
  virtual uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) = 0;
  virtual uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) = 0;
  // Every request comes here first, before it is checked: for a disk that watches them.
  virtual void Requested(bool /*write*/, uint64_t /*lba*/, uint32_t /*count*/) {}
  virtual DiskGeometry NaturalGeometry() const { return StandardGeometry(SectorCount()); }
  void SetHostError(int error) { hostError_ = error; }
  // A sync that failed, pending until the program hears of it (see Sync): its status and
  // the host's error number behind it.
  void NoteLostWrite(uint8_t status, int error) {
    lostWrite_ = status;
    lostWriteError_ = error;
  }
  uint8_t LostWrite() const { return lostWrite_; }
  // Tells the program of the pending failure, once: its status, with its error number as
  // the last host error; kOk when none is pending.
  uint8_t ReportLostWrite();

 private:
  std::optional<DiskGeometry> geometryOverride_;
  int hostError_ = 0;
  uint8_t lostWrite_ = disk_status::kOk;
  int lostWriteError_ = 0;
};

}  // namespace storage
