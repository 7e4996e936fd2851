#pragma once
// The Chinese glyph table: 16x16 characters split into left and right 8x16 halves, 32 in
// font block 0 and 17 in font block 1, and the glyph data they are loaded from.

#include <array>
#include <cstdint>
#include <span>

namespace txthz {

struct GlyphEntry {
  int block;
  uint8_t leftCode;
  uint8_t rightCode;
  char32_t character;
  std::array<uint8_t, 16> left;
  std::array<uint8_t, 16> right;
};

inline constexpr size_t kGlyphDataBytes = 1568;

// Every character the program can show, block 0 first, each block in code order.
std::span<const GlyphEntry> GlyphTable();

// The 1568 bytes of glyph data in load order: left halves of block 0, right halves of
// block 0, left halves of block 1, right halves of block 1.
std::span<const uint8_t, kGlyphDataBytes> GlyphData();

}  // namespace txthz
