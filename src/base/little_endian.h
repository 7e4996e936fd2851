#pragma once
// Little-endian fields in bytes read from outside (guest memory, sectors, files): the one
// reader and writer of such fields. A field that runs past the bytes reads as 0 and is not
// written.

#include <cstddef>
#include <cstdint>
#include <span>

namespace base {

inline uint64_t LoadLe(std::span<const uint8_t> bytes, size_t at, size_t width) {
  if (at > bytes.size() || width > bytes.size() - at) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return v;
}

inline void StoreLe(std::span<uint8_t> bytes, size_t at, size_t width, uint64_t value) {
  if (at > bytes.size() || width > bytes.size() - at) return;
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace base
