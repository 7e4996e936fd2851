/*
 * Moves byte ranges between memory and file descriptors at explicit offsets, keeping holes cheap:
 * reads fill them with zeros without reading the file, and writes turn aligned blocks of zeros
 * back into holes. The transfers return the bytes done and report errno separately, so a short
 * count with error 0 means that the file ended or took no more. Both sparse paths fall back to
 * plain transfers where holes are not supported.
 */
#include "storage/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/copy_bytes.h"

namespace storage {

namespace {

// Repeats the transfer until n bytes have moved, taking up after a partial one where it stopped.
// An interrupted call is retried; a result of 0 ends the loop without an error.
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

std::optional<DataExtent> NextData(int fd, uint64_t offset) {
  // lseek moves the descriptor's own position, which the pread and pwrite calls here neither use
  // nor change.
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) {
    // ENXIO: no data from offset to the end; the hole ends with the file.
    if (errno != ENXIO) return std::nullopt;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    // An offset past the end yields itself, so start is never below offset and ReadHoles can
    // subtract without wrapping.
    const uint64_t size = std::max(offset, static_cast<uint64_t>(end));
    return DataExtent{size, size};
  }
  const off_t hole = ::lseek(fd, data, SEEK_HOLE);
  if (hole < data) return std::nullopt;
  return DataExtent{static_cast<uint64_t>(data), static_cast<uint64_t>(hole)};
}

// known carries the last data extent from call to call, so that reads within it need no new seeks.
// The caller must pass the same one only for the same file, and reset it if the file's layout
// changes.
size_t ReadHoles(int fd, uint8_t* data, size_t n, uint64_t offset, DataExtent& known, int* error) {
  if (error != nullptr) *error = 0;
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    if (!known.Covers(at, at + 1)) {
      const std::optional<DataExtent> next = NextData(fd, at);
      if (!next) {
        known = {0, UINT64_MAX};  // all data, as far as anyone can tell
      } else {
        // Reading 8192 bytes at 4096 with data from 8192 on clears 4096 bytes here, then reads the
        // other 4096.
        const size_t zeros = static_cast<size_t>(std::min<uint64_t>(next->start - at, n - done));
        std::memset(data + done, 0, zeros);
        done += zeros;
        if (next->start == next->end) return done;  // the file ends in the hole
        known = *next;
        continue;
      }
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(known.end - at, n - done));
    const size_t got = ReadFully(fd, data + done, want, at, error);
    done += got;
    if (got != want) break;
  }
  return done;
}

namespace {

// Bytes from p on (at the file's offset `at`) that are whole aligned blocks of zeros.
size_t ZeroRun(const uint8_t* p, size_t n, uint64_t at) {
  // Only a run starting on a block boundary counts; DataRun takes the bytes before it as data.
  if (at % kHoleBytes != 0) return 0;
  size_t run = 0;
  while (n - run >= kHoleBytes && base::AllZero(p + run, kHoleBytes)) run += kHoleBytes;
  return run;
}

// Bytes from p on up to the next aligned block of zeros (or n).
size_t DataRun(const uint8_t* p, size_t n, uint64_t at) {
  // The first step ends at a boundary, so that ZeroRun can then test whole blocks: with 4096-byte
  // blocks, at = 5000 gives 3192.
  size_t run = std::min<size_t>(n, kHoleBytes - at % kHoleBytes);
  while (run < n && ZeroRun(p + run, n - run, at + run) == 0) {
    run += std::min<size_t>(n - run, kHoleBytes);
  }
  return run;
}

}  // namespace

// size follows the file's end as data is written, which tells zeros that must replace old bytes
// from those beyond the end.
size_t WriteSparse(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error) {
  struct stat st {};
  if (n < kHoleBytes || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return WriteFully(fd, data, n, offset, error);
  }
  if (error != nullptr) *error = 0;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const size_t zeros = ZeroRun(data + done, n - done, at);
    if (zeros == 0) {
      const size_t run = DataRun(data + done, n - done, at);
      const size_t put = WriteFully(fd, data + done, run, at, error);
      if (put != run) return done + put;
      size = std::max<uint64_t>(size, at + run);
      done += run;
      continue;
    }
    // Past the end of the file the zeros stay unwritten: the file grows over them.
    if (at < size) {
      const auto inside = static_cast<size_t>(std::min<uint64_t>(zeros, size - at));
      if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                      static_cast<off_t>(inside)) != 0) {
        // Where no hole can be punched, the zeros are written out, or the old bytes would stay.
        const size_t put = WriteFully(fd, data + done, inside, at, error);
        if (put != inside) return done + put;
      }
    }
    done += zeros;
  }
  // Zeros skipped at the tail have not extended the file yet.
  if (offset + n > size && ::ftruncate(fd, static_cast<off_t>(offset + n)) != 0) {
    if (error != nullptr) *error = errno;
    // Only what lies before the file's actual end counts as written.
    return static_cast<size_t>(size > offset ? size - offset : 0);
  }
  return n;
}

// Starts writing the range's dirty pages early, leaving less for a later sync, which is still
// needed for durability.
void StartWriteBack(int fd, uint64_t offset, size_t n) {
  // Where the file system cannot, the sync does it all, as before.
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(n),
                          SYNC_FILE_RANGE_WRITE);
}

int SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // EINVAL means that the directory cannot be synced at all, which counts as success.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

void AdviseSequential(int fd) {
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace storage
