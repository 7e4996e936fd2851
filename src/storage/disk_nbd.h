#pragma once
// A disk served over NBD (nbd://HOST[:PORT]/EXPORT, nbd+unix:///EXPORT?socket=PATH),
// through libnbd: size and write protection from the server; written sectors are made
// durable by an NBD flush where the other disks sync. Sequential reads are served from a
// read-ahead window of one large request, as a round trip per chunk would cost. Every request waits
// at most a bounded time for the server; a server that went away or does not answer gives a status
// at once from then on, never a hang.

#include <chrono>
#include <cstdint>
#include <string>

#include "storage/disk_image.h"
#include "storage/sector_window.h"

struct nbd_handle;

namespace storage {

inline constexpr std::chrono::milliseconds kNbdTimeout{30000};

// True for the URIs OpenNbdDisk takes.
bool IsNbdUri(const std::string& text);

class NbdDisk : public DiskDevice {
 public:
  NbdDisk(nbd_handle* handle, std::string uri, uint64_t sectors, bool readOnly,
          std::chrono::milliseconds timeout);
  ~NbdDisk() override;
  NbdDisk(const NbdDisk&) = delete;
  NbdDisk& operator=(const NbdDisk&) = delete;

  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return readOnly_; }
  bool Dirty() const override { return dirty_; }
  uint8_t Sync() override;
  void ReadExactly(bool on) override { exact_ = on; }
  std::string Name() const override { return uri_; }

  // Why the connection is no longer used (the server went away or stopped answering);
  // empty while it works.
  const std::string& Lost() const { return lost_; }

  std::vector<std::string> ClosingNotices() const override;

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;

 private:
  static constexpr uint32_t kWindowSectors = 2048;  // 1 MiB

  // Waits for one command; the BIOS status of its outcome.
  uint8_t Await(int64_t cookie, bool write);
  uint8_t ReadInto(uint64_t lba, uint32_t count, base::PageAlignedVector<uint8_t>& into);

  nbd_handle* handle_;
  std::string uri_;
  uint64_t sectors_;
  bool readOnly_;
  std::chrono::milliseconds timeout_;
  bool flush_ = false;
  bool dirty_ = false;
  std::string lost_;
  // Reads land here, so a late reply never reaches the caller.
  base::PageAlignedVector<uint8_t> buffer_;
  SectorWindow window_;
  uint64_t nextSequential_ = 0;  // the sector right after the last read
  bool exact_ = false;           // no read-ahead
  uint64_t noWindowBelow_ = 0;   // where the last window that failed reached
};

// On a failure, error is errno and reason what the server or libnbd said.
DiskOpenResult OpenNbdDisk(const std::string& uri, bool readOnly,
                           std::chrono::milliseconds timeout = kNbdTimeout);

}  // namespace storage
