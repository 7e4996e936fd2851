/*
 * Copies a block of bytes either in 64-byte rounds of unaligned SSE2 loads and stores or with
 * plain memcpy, choosing by the copy's length and the distance between the two addresses.
 */
#include "base/copy_bytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define HDSECTOR_VECTOR_COPY 1
#endif

namespace base {

#ifdef HDSECTOR_VECTOR_COPY
namespace {

constexpr size_t kMutualAlignment = 32;
constexpr size_t kSmallCopy = 2048;  // below this memcpy does not use the string move

}  // namespace
#endif

void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
#ifdef HDSECTOR_VECTOR_COPY
  // The unsigned difference wraps when to lies below from, but its remainder by 32 stays right.
  const auto distance = reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from);
  if (n >= kSmallCopy && distance % kMutualAlignment != 0) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    // Fewer than 64 bytes are left: n = 2100 makes 32 rounds, so i is 2048 and 52 bytes go here.
    std::memcpy(to + i, from + i, n - i);
    return;
  }
#endif
  std::memcpy(to, from, n);
}

}  // namespace base
