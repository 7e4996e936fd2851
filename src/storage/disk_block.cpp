#include "storage/disk_block.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace storage {

DiskOpenResult OpenBlockDevice(const std::string& path, bool readOnly) {
  DiskOpenResult result;
  constexpr int kCommon = O_CLOEXEC | O_NOCTTY;
  int fd = -1;
  if (readOnly) {
    fd = ::open(path.c_str(), O_RDONLY | kCommon);
  } else {
    // O_EXCL on a block device: refused (EBUSY) while a file system or another holder
    // has it, so we never write under a mounted file system.
    fd = ::open(path.c_str(), O_RDWR | O_EXCL | kCommon);
    if (fd < 0 && (errno == EBUSY || errno == EROFS || errno == EACCES || errno == EPERM)) {
      const bool busy = errno == EBUSY;
      fd = ::open(path.c_str(), O_RDONLY | kCommon);
      if (fd >= 0) {
        readOnly = true;
        result.notices.push_back(path + (busy ? " is in use (mounted?): opened read-only"
                                              : " is read-only: opened read-only"));
      }
    }
  }
  if (fd < 0) {
    result.error = errno;
    result.notices.clear();
    return result;
  }
  struct stat st {};
  uint64_t bytes = 0;
  int logicalSector = 0;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISBLK(st.st_mode)) {
    error = ENOTBLK;
  } else if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 ||
             ::ioctl(fd, BLKSSZGET, &logicalSector) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return {.disk = nullptr, .error = error, .notices = {}};
  }
  // Opening for writing succeeds on a device set read-only (blockdev --setro, losetup -r);
  // its writes would then fail one by one.
  int readOnlyFlag = 0;
  if (!readOnly && ::ioctl(fd, BLKROGET, &readOnlyFlag) == 0 && readOnlyFlag != 0) {
    readOnly = true;
    result.notices.push_back(path + " is read-only: opened read-only");
  }
  if (logicalSector != static_cast<int>(kSectorBytes)) {
    result.notices.push_back(path + " has " + std::to_string(logicalSector) +
                             "-byte logical sectors: sectors here are 512-byte units at byte "
                             "offset LBA x 512");
  }
  result.disk = std::make_unique<FileDisk>(fd, path, bytes / kSectorBytes, readOnly);
  return result;
}

}  // namespace storage
