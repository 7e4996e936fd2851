#pragma once
// Characters for the cells: the standard glyph of every code as a printable Unicode
// character, and the Chinese characters that pairs of loaded glyph halves draw.

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace host::terminal {

// The code page 437 glyph of a code, with the graphic forms of the control codes; code 0
// is a blank. Never a C0, DEL or C1 code point.
char32_t StandardGlyph(uint8_t code);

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
