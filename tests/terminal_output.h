#pragma once
// What a terminal may be sent: checks on the bytes a program wrote to it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// Every byte is part of a CSI sequence or of a UTF-8 character that is neither a C0 nor
// a C1 control nor DEL.
inline ::testing::AssertionResult OnlyPrintableAndCsi(std::string_view out) {
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') {
        return ::testing::AssertionFailure() << "escape that is not a CSI at " << i;
      }
      size_t j = i + 2;
      while (j < out.size() && static_cast<uint8_t>(out[j]) >= 0x20 &&
             static_cast<uint8_t>(out[j]) <= 0x3F) {
        ++j;
      }
      if (j >= out.size() || static_cast<uint8_t>(out[j]) < 0x40 ||
          static_cast<uint8_t>(out[j]) > 0x7E) {
        return ::testing::AssertionFailure() << "unfinished CSI at " << i;
      }
      i = j + 1;
      continue;
    }
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > out.size()) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<uint8_t>(out[i + k]);
      if ((c & 0xC0) != 0x80) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      return ::testing::AssertionFailure() << "control code point " << cp << " at " << i;
    }
    i += n;
  }
  return ::testing::AssertionSuccess();
}

// No SGR sequence sets a colour: none of 30-39, 40-49, 90-97, 100-107 (38 and 48 bring
// the indexed and direct colours).
inline ::testing::AssertionResult NoColourSgr(std::string_view out) {
  for (size_t at = out.find("\x1b["); at != std::string_view::npos;
       at = out.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';' ||
                                out[end] == ':' || out[end] == '?' || out[end] == ' ')) {
      ++end;
    }
    if (end >= out.size() || out[end] != 'm') continue;
    const std::string_view params = out.substr(at + 2, end - at - 2);
    size_t from = 0;
    while (from <= params.size()) {
      size_t to = params.find_first_of(";:", from);
      if (to == std::string_view::npos) to = params.size();
      int n = 0;
      for (size_t k = from; k < to; ++k) n = n * 10 + (params[k] - '0');
      if ((n >= 30 && n <= 49) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107)) {
        return ::testing::AssertionFailure()
               << "colour parameter " << n << " in \\e[" << params << "m";
      }
      from = to + 1;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
