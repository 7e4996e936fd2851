#include "storage/fd_io.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace storage {

namespace {

template <typename Transfer>
size_t Fully(Transfer transfer, size_t n, uint64_t offset, int* error) {
  size_t done = 0;
  int failure = 0;
  while (done < n) {
    const ssize_t moved = transfer(done, n - done, static_cast<off_t>(offset + done));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) failure = errno;
    if (moved <= 0) break;
    done += static_cast<size_t>(moved);
  }
  if (error != nullptr) *error = failure;
  return done;
}

}  // namespace

size_t ReadFully(int fd, uint8_t* data, size_t n, uint64_t offset, int* error) {
  return Fully([&](size_t at, size_t k, off_t o) { return ::pread(fd, data + at, k, o); }, n,
               offset, error);
}

size_t WriteFully(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error) {
  return Fully([&](size_t at, size_t k, off_t o) { return ::pwrite(fd, data + at, k, o); }, n,
               offset, error);
}

void StartWriteBack(int fd, uint64_t offset, size_t n) {
  // Where the file system cannot, the sync does it all, as before.
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n),
                          SYNC_FILE_RANGE_WRITE);
}

int SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

void AdviseSequential(int fd) {
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace storage
