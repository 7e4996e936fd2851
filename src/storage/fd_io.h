#pragma once
// Whole transfers on a host file descriptor at an offset.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace storage {

// Both loop on short transfers and EINTR and return the bytes moved. When fewer than n
// moved, *error (if given) is the errno that stopped them, or 0 at the end of the file.
size_t ReadFully(int fd, uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);
size_t WriteFully(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);

// ReadFully for a file that may have holes: what a regular file's holes hold (zeros) is
// filled in without reading it. known caches the data extent last found, for the next
// call; a writer that makes data where a hole was drops it (Forget).
struct DataExtent {
  uint64_t start = 0;
  uint64_t end = 0;  // where the next hole starts
  bool Covers(uint64_t from, uint64_t to) const { return from >= start && to <= end; }
  void Forget() { end = 0; }
};
size_t ReadHoles(int fd, uint8_t* data, size_t n, uint64_t offset, DataExtent& known,
                 int* error = nullptr);

// The first data extent of a regular file at or after offset ([start, end), start the
// file's size when only a hole follows); nothing where the file or its file system cannot
// say (a device, a pipe).
std::optional<DataExtent> NextData(int fd, uint64_t offset);

// WriteFully that leaves no blocks of zeros in a regular file: each whole, aligned block of
// kHoleBytes zeros becomes a hole (punched where the file has one, left unwritten past its
// end; the file still ends at offset + n at least). A file system that cannot punch gets
// the zeros written.
inline constexpr size_t kHoleBytes = 4096;
size_t WriteSparse(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);

// Starts writing n bytes at offset back to the medium without waiting for them, so that a
// long stream of writes reaches the medium while it is made and the sync that ends it has
// little left to do. No durability: the sync still decides, and reports any failure.
void StartWriteBack(int fd, uint64_t offset, size_t n);

// Makes the names in directory dir durable (a file made or renamed there): 0, or the
// errno that stopped it. A file system that cannot sync a directory counts as done.
int SyncDirectory(const std::string& dir);

// Tells the host's cache that fd is read from start to end.
void AdviseSequential(int fd);

}  // namespace storage
