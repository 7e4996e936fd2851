/*
 * Serves 512-byte sector reads and writes from a host file, with one read-ahead window in front of
 * it. Reads that continue the previous one fill the window; others go straight to the caller's
 * buffer. Writes go straight to the file and then patch the sectors the window also holds, so the
 * two agree. A failed flush is remembered until a later Write or Commit reports it. OpenImageFile
 * validates the file and hands its descriptor to the disk object.
 */
#include "pc/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

FileDisk::FileDisk(int fd, std::string name, uint64_t sectors, bool readOnly,
                   uint32_t windowSectors)
    : fd_(fd),
      name_(std::move(name)),
      sectors_(sectors),
      readOnly_(readOnly),
      windowCapacity_(windowSectors) {}

FileDisk::~FileDisk() {
  if (fd_ < 0) return;
  Sync();
  ::close(fd_);
}

// Returns the remembered failure even when nothing is dirty, and does not clear it, so a caller
// that ignores the result loses nothing: the next Write or Commit still reports it.
uint8_t FileDisk::Sync() {
  if (dirty_) {
    ++syncs_;
    dirty_ = false;
    if (::fdatasync(fd_) != 0) {
      // What reached the medium is unknown now; read it afresh. Whatever the reason, the
      // written sectors did not all get there.
      windowSectors_ = 0;
      lostWriteError_ = errno;
      lostWrite_ = disk_status::kWriteFault;
    }
  }
  return lostWrite_;
}

// Hands the remembered failure out once, with its host errno, and clears it so that later writes
// can go ahead.
uint8_t FileDisk::ReportLostWrite() {
  const uint8_t status = lostWrite_;
  SetHostError(lostWriteError_);
  lostWrite_ = disk_status::kOk;
  lostWriteError_ = 0;
  return status;
}

uint8_t FileDisk::Commit() {
  Sync();
  return ReportLostWrite();
}

// Compares by subtraction so that lba + count cannot wrap. With 64 sectors held from 100, a
// request at 160 for 4 sectors fits (60 + 4 = 64) but one for 5 does not.
bool FileDisk::WindowHolds(uint64_t lba, uint32_t count) const {
  return lba >= windowLba_ && lba - windowLba_ <= windowSectors_ &&
         count <= windowSectors_ - (lba - windowLba_);
}

// The caller must have checked the request against the disk, or sectors_ - lba would wrap. A short
// read keeps its whole sectors only: 1000 bytes leave a window of one sector.
bool FileDisk::FillWindow(uint64_t lba, uint32_t count) {
  uint64_t want = windowCapacity_ > count ? windowCapacity_ : count;
  if (want > sectors_ - lba) want = sectors_ - lba;
  window_.resize(want * kSectorBytes);
  const size_t got = ReadFully(fd_, window_.data(), window_.size(), lba * kSectorBytes);
  windowLba_ = lba;
  windowSectors_ = got / kSectorBytes;
  return WindowHolds(lba, count);
}

// Compares with the file's size now, not the one sectors_ was set from, so that Write does not
// grow a file that has since been shortened.
bool FileDisk::FileHolds(uint64_t lba, uint32_t count) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;  // a device does not grow
  return InsideDisk(lba, count, static_cast<uint64_t>(st.st_size) / kSectorBytes);
}

uint8_t FileDisk::Read(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  SetHostError(0);
  // Widened before multiplying: 8388608 sectors are 2^32 bytes, which would be 0 in 32 bits.
  const size_t bytes = size_t{count} * kSectorBytes;
  if (out.size() < bytes) return disk_status::kBadParameter;
  if (!InsideDisk(lba, count, sectors_)) return disk_status::kSectorNotFound;
  if (count == 0) return disk_status::kOk;
  const bool sequential = lba == nextSequential_;
  nextSequential_ = lba + count;
  // A window that failed part-way never turns a readable request into a failure: the
  // request is then read on its own.
  if (WindowHolds(lba, count) || (sequential && FillWindow(lba, count))) {
    std::memcpy(out.data(), window_.data() + (lba - windowLba_) * kSectorBytes, bytes);
    return disk_status::kOk;
  }
  int error = 0;
  if (ReadFully(fd_, out.data(), bytes, lba * kSectorBytes, &error) != bytes) {
    SetHostError(error);
    // The end of the file before the end of the disk: the file was shortened under us.
    return error == 0 ? disk_status::kSectorNotFound : StatusForHostError(error, false);
  }
  return disk_status::kOk;
}

uint8_t FileDisk::Write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  SetHostError(0);
  const size_t bytes = size_t{count} * kSectorBytes;
  if (in.size() < bytes) return disk_status::kBadParameter;
  if (readOnly_) return disk_status::kWriteProtected;
  if (!InsideDisk(lba, count, sectors_)) return disk_status::kSectorNotFound;
  if (lostWrite_ != disk_status::kOk) return ReportLostWrite();
  if (count == 0) return disk_status::kOk;
  if (!FileHolds(lba, count)) return disk_status::kSectorNotFound;
  int error = 0;
  // Set before the attempt, as a write that fails part-way may still have left bytes to flush.
  dirty_ = true;
  if (WriteFully(fd_, in.data(), bytes, lba * kSectorBytes, &error) != bytes) {
    // What reached the file is unknown now; read it afresh.
    windowSectors_ = 0;
    SetHostError(error);
    return error == 0 ? disk_status::kWriteFault : StatusForHostError(error, true);
  }
  // Copies only the overlap. With sectors 100 to 163 held, a write of 8 sectors at 160 gives from
  // = 160 and to = 164, so 4 sectors are updated. An empty window makes to no greater than from.
  const uint64_t from = lba > windowLba_ ? lba : windowLba_;
  const uint64_t windowEnd = windowLba_ + windowSectors_;
  const uint64_t to = lba + count < windowEnd ? lba + count : windowEnd;
  if (from < to) {
    std::memcpy(window_.data() + (from - windowLba_) * kSectorBytes,
                in.data() + (from - lba) * kSectorBytes, (to - from) * kSectorBytes);
  }
  return disk_status::kOk;
}

std::optional<HostFileId> FileDisk::HostFile() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

DiskOpenResult OpenImageFile(const std::string& path, bool readOnly) {
  DiskOpenResult result;
  int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY);
  // A file this user may read but not write (or an immutable one) is still worth viewing:
  // it opens read-only, as a read-only medium does.
  if (fd < 0 && !readOnly && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    // Taken before the second open, which may overwrite errno.
    const bool medium = errno == EROFS;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      readOnly = true;
      result.notices.push_back(path + (medium ? " is on a read-only file system: opened read-only"
                                              : " is read-only: opened read-only"));
    }
  }
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // If fstat failed, st is still zeroed, so this yields EINVAL.
    result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return result;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file of 1300 bytes gives 2 sectors and a notice about the remaining 276 bytes.
  if (size % kSectorBytes != 0) {
    result.notices.push_back(path + ": the last " + std::to_string(size % kSectorBytes) +
                             " bytes are not a whole sector and cannot be reached");
  }
  // From here the disk owns fd and closes it in its destructor.
  result.disk = std::make_unique<FileDisk>(fd, path, size / kSectorBytes, readOnly);
  return result;
}

}  // namespace pc
