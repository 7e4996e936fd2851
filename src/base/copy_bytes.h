#pragma once
// Bulk bytes: a copy for data whose two ends may lie at different places within their cache
// lines (a program's own buffer and the disk module's).

#include <cstddef>
#include <cstdint>

namespace base {

// memcpy, but where the addresses differ by other than a multiple of 32 the bytes go in
// vector moves: the processor's string move, which memcpy uses for large copies, runs
// such a copy several times slower.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t n);

// True when all n bytes are zero (a chunk that may stay a hole).
inline bool AllZero(const uint8_t* p, size_t n) {
  return n == 0 || (p[0] == 0 && __builtin_memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace base
