#pragma once
// The CRC-32 of zlib and of GPT headers (reflected polynomial EDB88320h).

#include <cstdint>
#include <span>

namespace base {

// crc: the value so far, to go on over bytes that follow an earlier span.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace base
