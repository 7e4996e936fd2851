#pragma once
// Whole transfers on a host file descriptor at an offset.

#include <cstddef>
#include <cstdint>
#include <string>

namespace storage {

// Both loop on short transfers and EINTR and return the bytes moved. When fewer than n
// moved, *error (if given) is the errno that stopped them, or 0 at the end of the file.
size_t ReadFully(int fd, uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);
size_t WriteFully(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);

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
