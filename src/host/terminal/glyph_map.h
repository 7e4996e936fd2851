#pragma once
// Characters for the cells: the Chinese characters that pairs of loaded glyph halves draw
// (the standard glyph of every other code is host/code_page.h's).

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "host/code_page.h"

namespace host::terminal {

// Left and right 8x16 halves that together draw one double-width character. The program
// builds the index from its glyph table; the host looks up the halves it finds in the
// font blocks, so what is on screen always follows the loaded fonts.
class GlyphPairIndex {
 public:
  using Half = std::array<uint8_t, 16>;
  void Add(const Half& left, const Half& right, char32_t character);
  std::optional<char32_t> Find(const Half& left, const Half& right) const;
  bool Empty() const { return pairs_.empty(); }

 private:
  std::map<std::array<uint8_t, 32>, char32_t> pairs_;
};

}  // namespace host::terminal
