#pragma once
// A copy for bulk data whose two ends may lie at different places within their cache
// lines (a program's own buffer and the disk module's).

#include <cstddef>
#include <cstdint>

namespace base {

// memcpy, but where the addresses differ by other than a multiple of 32 the bytes go in
// vector moves: the processor's string move, which memcpy uses for large copies, runs
// such a copy several times slower.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t n);

}  // namespace base
