#pragma once
// Whole transfers on a host file descriptor at an offset.

#include <cstddef>
#include <cstdint>

namespace pc {

// Both loop on short transfers and EINTR and return the bytes moved. When fewer than n
// moved, *error (if given) is the errno that stopped them, or 0 at the end of the file.
size_t ReadFully(int fd, uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);
size_t WriteFully(int fd, const uint8_t* data, size_t n, uint64_t offset, int* error = nullptr);

}  // namespace pc
