/*
 * Keeps the characters in a map keyed by 32 glyph bytes, left half then right, so a lookup
 * succeeds only when both halves match exactly.
 */
#include "host/terminal/glyph_map.h"

#include <algorithm>

namespace host::terminal {

namespace {

std::array<uint8_t, 32> Key(const GlyphPairIndex::Half& left, const GlyphPairIndex::Half& right) {
  std::array<uint8_t, 32> k{};
  std::copy(left.begin(), left.end(), k.begin());
  std::copy(right.begin(), right.end(), k.begin() + 16);
  return k;
}

}  // namespace

// Adding the same pair again replaces its character.
void GlyphPairIndex::Add(const Half& left, const Half& right, char32_t character) {
  pairs_[Key(left, right)] = character;
}

std::optional<char32_t> GlyphPairIndex::Find(const Half& left, const Half& right) const {
  const auto it = pairs_.find(Key(left, right));
  if (it == pairs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace host::terminal
