#pragma once
// The two-block character mode: palette mapping, block selection, loading the Chinese
// glyph halves and putting the standard font back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace txthz {

// The read position in the glyph data: it starts at the first byte and only moves on.
struct GlyphDataReader {
  size_t position = 0;
};

void SetupFontMode();
std::string ReadGlyphData(GlyphDataReader& reader, size_t n);
void LoadGlyphs(int firstCode, int count, std::string_view bytes, int block);
void RestoreFonts();

// The four loads of start-up, in order, each taking the next bytes of the glyph data.
struct GlyphLoad {
  int block;
  int firstCode;
  int count;
  size_t bytes;
};
inline constexpr GlyphLoad kGlyphLoads[4] = {
    {0, 192, 32, 512}, {0, 128, 32, 512}, {1, 197, 17, 272}, {1, 133, 17, 272}};

}  // namespace txthz
