#pragma once
// Disks on a host file descriptor: an image file or a block device. Sequential reads are
// served from a large read-ahead window that writes keep coherent. An image file's holes
// are read as the zeros they hold without reading them, and zeros written make holes. Writes go to
// the host's cache and reach the medium (fdatasync) on Sync, once for a whole run of writes; a
// stream of sequential writes is gathered into large ones, which Sync (and any read of what they
// hold) first writes out.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/page_aligned.h"
#include "storage/disk_device.h"
#include "storage/fd_io.h"
#include "storage/sector_window.h"

namespace storage {

class FileDisk : public DiskDevice {
 public:
  static constexpr uint32_t kDefaultWindowSectors = 512;  // 256 KiB: stays in a core's L2
  static constexpr uint32_t kGatherSectors = 2048;        // 1 MiB
  // Sequential writes in a row after which the following ones are gathered: a screen's
  // few writes go straight to the file.
  static constexpr uint32_t kStreamWrites = 8;

  // Takes ownership of fd. sectors is the size of the disk, fixed for its lifetime; the
  // sectors of a regular file are also checked against its current size before a write,
  // so that a file shortened under us is never extended again.
  FileDisk(int fd, std::string name, uint64_t sectors, bool readOnly,
           uint32_t windowSectors = kDefaultWindowSectors);
  ~FileDisk() override;
  FileDisk(const FileDisk&) = delete;
  FileDisk& operator=(const FileDisk&) = delete;

  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return readOnly_; }
  bool Dirty() const override { return dirty_; }
  uint8_t Sync() override;
  void ReadExactly(bool on) override { exact_ = on; }
  SectorRun NextData(uint64_t lba) override;
  std::string Name() const override { return name_; }
  std::optional<HostFileId> HostFile() const override;
  std::optional<HostFileId> BackingFile() const override;
  uint64_t SyncCount() const { return syncs_; }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;

 private:
  bool FillWindow(uint64_t lba, uint32_t count);
  bool FileHolds(uint64_t lba, uint32_t count) const;
  // Writes the gathered sectors to the file; false (and a lost write noted) on failure.
  bool FlushGathered();
  bool GatheredOverlaps(uint64_t lba, uint64_t count) const;

  int fd_;
  std::string name_;
  uint64_t sectors_;
  bool readOnly_;
  uint32_t windowCapacity_;
  SectorWindow window_;
  uint64_t nextSequential_ = 0;  // the sector right after the last read
  bool exact_ = false;           // no read-ahead
  DataExtent dataKnown_;         // holes are zeros, not read
  base::PageAlignedVector<uint8_t> gathered_;
  uint64_t gatheredLba_ = 0;
  uint32_t gatheredSectors_ = 0;
  uint64_t nextWrite_ = 0;  // the sector right after the last write
  uint32_t streamWrites_ = 0;
  bool dirty_ = false;
  uint64_t syncs_ = 0;
};

// What opening a disk gave: the device, or errno and nothing; notices for the user.
struct DiskOpenResult {
  std::unique_ptr<DiskDevice> disk;
  int error = 0;
  std::vector<std::string> notices;
  std::string reason = {};  // the device's own words for error, where it has them
};

// The notice for a disk of the given size whose last bytes make no whole sector.
void NotePartSector(DiskOpenResult& result, const std::string& name, uint64_t bytes);

// An image file: 512-byte sectors, a trailing part sector not addressable. A file on a
// read-only medium, or one this user may read but not write, opens read-only with a notice.
DiskOpenResult OpenImageFile(const std::string& path, bool readOnly);

}  // namespace storage
