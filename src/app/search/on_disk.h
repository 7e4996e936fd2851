#pragma once
// Fields of on-disk structures: little- (base::LoadLe) and big-endian numbers, fixed texts
// and labels at byte offsets. A field that runs past the bytes reads as 0 (or does not
// match).

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "base/little_endian.h"

namespace app::on_disk {

inline uint64_t Le(std::span<const uint8_t> b, size_t at, size_t width) {
  return base::LoadLe(b, at, width);
}
inline uint64_t Be(std::span<const uint8_t> b, size_t at, size_t width) {
  if (at > b.size() || width > b.size() - at) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
  return v;
}
inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(Le(b, at, 2));
}
inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(Le(b, at, 4));
}
inline uint64_t Le64(std::span<const uint8_t> b, size_t at) {
  return Le(b, at, 8);
}
inline uint16_t Be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(Be(b, at, 2));
}
inline uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(Be(b, at, 4));
}
inline uint64_t Be64(std::span<const uint8_t> b, size_t at) {
  return Be(b, at, 8);
}

inline void PutLe(std::span<uint8_t> b, size_t at, size_t width, uint64_t v) {
  for (size_t i = 0; i < width && at + i < b.size(); ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline bool TextAt(std::span<const uint8_t> b, size_t at, std::string_view text) {
  return at <= b.size() && text.size() <= b.size() - at &&
         std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

// A label of at most width bytes, ending at the first NUL, trailing blanks trimmed;
// bytes outside printable ASCII as '?'.
inline std::string Label(std::span<const uint8_t> b, size_t at, size_t width) {
  std::string label;
  for (size_t i = 0; i < width && at + i < b.size() && b[at + i] != 0; ++i) {
    const uint8_t c = b[at + i];
    label.push_back(c < 0x20 || c > 0x7E ? '?' : static_cast<char>(c));
  }
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

inline bool PowerOfTwo(uint64_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace app::on_disk
