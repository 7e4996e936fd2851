// Reading the ROM font from console font files: both PSF versions, with and without a
// Unicode table, and the files that must be refused with a reason.

#include "host/pixels/rom_font_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "disk_fixture.h"
#include "host/code_page.h"
#include "host/terminal/renderer.h"

namespace {

using host::pixels::ReadRomFontFile;

// Glyph i of a made-up font: every row holds i, so a glyph shows where it came from.
std::string Glyphs(int count, int height) {
  std::string s;
  for (int g = 0; g < count; ++g)
    s += std::string(static_cast<size_t>(height), static_cast<char>(g));
  return s;
}

void AppendUtf16(std::string& s, char32_t cp) {
  s += static_cast<char>(cp & 0xFF);
  s += static_cast<char>(cp >> 8);
}

char32_t CodePoint(int code) {
  return code == 0 ? U' ' : host::StandardGlyph(static_cast<uint8_t>(code));
}

// PSF 1: 256 glyphs; with a table, glyph g draws code 255 - g (a reversed font), and
// code `missing` is drawn by none.
std::string Psf1(int height, bool table, int missing = -1) {
  std::string s = {0x36, 0x04, static_cast<char>(table ? 0x02 : 0x00), static_cast<char>(height)};
  s += Glyphs(256, height);
  for (int g = 0; table && g < 256; ++g) {
    const int code = 255 - g;
    if (code != missing && code != 0) AppendUtf16(s, CodePoint(code));
    AppendUtf16(s, 0xFFFF);
  }
  return s;
}

// PSF 2 with a UTF-8 table, 512 glyphs, the codes in glyphs 256..511.
std::string Psf2() {
  std::string s;
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le32(0x864AB572u);
  le32(0);
  le32(32);
  le32(1);
  le32(512);
  le32(16);
  le32(16);
  le32(8);
  s += Glyphs(512, 16);
  for (int g = 0; g < 512; ++g) {
    if (g >= 256) host::terminal::AppendUtf8(s, CodePoint(g - 256));
    s += static_cast<char>(0xFF);
  }
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes, bool gzipped) {
  if (gzipped) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
  } else {
    disk_testing::WriteFile(path, bytes);
  }
}

TEST(RomFontFileTest, FontsAreReadThroughTheirTablesOrInOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    bool gzipped;
    int glyphOfCode65;  // the row byte code 65 must show; -1: refused
    const char* error;
  };
  const Case cases[] = {
      {"plain in order", Psf1(16, false), false, 65, ""},
      {"reversed with a table, gzipped", Psf1(16, true), true, 255 - 65, ""},
      {"psf2 with a utf-8 table", Psf2(), true, (256 + 65) & 0xFF, ""},
      {"a code no glyph draws", Psf1(16, true, 0xC4), false, -1, "has no glyph for code 196"},
      {"8x14", Psf1(14, false), false, -1, "glyphs are not 8x16"},
      {"not a font", std::string(600, 'x'), false, -1, "not a PSF console font"},
      {"cut short", Psf1(16, false).substr(0, 1000), false, -1, "not a PSF console font"},
  };
  disk_testing::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("font.psf");
    WriteFile(path, c.bytes, c.gzipped);
    const host::pixels::RomFontFile f = ReadRomFontFile(path);
    if (c.glyphOfCode65 < 0) {
      EXPECT_FALSE(f.font) << c.name;
      EXPECT_NE(f.error.find(c.error), std::string::npos) << c.name << ": " << f.error;
      continue;
    }
    ASSERT_TRUE(f.font) << c.name << ": " << f.error;
    EXPECT_EQ(f.font->glyphs[65][0], c.glyphOfCode65) << c.name;
    EXPECT_EQ(f.font->glyphs[65][15], c.glyphOfCode65) << c.name;
  }
  EXPECT_NE(ReadRomFontFile(dir.File("none.psf")).error.find("cannot open"), std::string::npos);
}

TEST(RomFontFileTest, TheNamedFontIsTheOnlyOneTriedAndTheErrorSaysWhatToDo) {
  disk_testing::ScratchDir dir;
  const std::string bad = dir.File("bad.psf");
  WriteFile(bad, "nope", false);
  setenv("HDSECTOR_FONT", bad.c_str(), 1);
  const host::pixels::RomFontFile f = host::pixels::FindRomFont();
  unsetenv("HDSECTOR_FONT");
  EXPECT_FALSE(f.font);
  EXPECT_NE(f.error.find(bad), std::string::npos) << f.error;
  EXPECT_NE(f.error.find("console-data"), std::string::npos) << f.error;
}

}  // namespace
