/*
 * Loads a PSF console font, gzipped or plain, into the 256 glyphs of 8x16 pixels that the machine
 * uses. FindRomFont tries the candidate paths in order through ReadRomFontFile, which reads the
 * whole file, has ParsePsf locate the bitmaps and the Unicode table, and then copies one glyph for
 * each code. Problems are not thrown: they travel in RomFontFile's error while its font stays
 * null.
 */
#include "host/pixels/rom_font_file.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/little_endian.h"
#include "host/code_page.h"

namespace host::pixels {

namespace {

constexpr size_t kMaxFontFile = 4u << 20;  // far above any console font; bounds a bad file

std::optional<std::string> ReadWhole(const std::string& path, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (f == nullptr) {
    error = path + ": cannot open";
    return std::nullopt;
  }
  std::string data;
  char chunk[16384];
  int n = 0;
  // The size is tested before each append, so data ends at most one chunk past the limit, which is
  // enough for the test below to notice.
  while ((n = gzread(f, chunk, sizeof chunk)) > 0 && data.size() <= kMaxFontFile) {
    data.append(chunk, static_cast<size_t>(n));
  }
  const bool failed = n < 0;
  gzclose(f);
  if (failed || data.size() > kMaxFontFile) {
    error = path + ": not a readable font file";
    return std::nullopt;
  }
  return data;
}

uint32_t Le32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(
      base::LoadLe({reinterpret_cast<const uint8_t*>(d.data()), d.size()}, at, 4));
}

// One UTF-8 character of a PSF 2 table; 0 when the bytes are not one.
char32_t NextUtf8(const std::string& d, size_t& at, size_t end) {
  const auto b = static_cast<uint8_t>(d[at]);
  // The lead byte's top bits give the length. A continuation byte (10xxxxxx) gives 0, and then one
  // byte is skipped so that the caller's loop still moves on.
  const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + static_cast<size_t>(length) > end) {
    ++at;
    return 0;
  }
  // The mask keeps the lead byte's payload: E2 96 88 starts as 2, becomes 96h with the second byte
  // and 2588h with the third.
  char32_t cp = length == 1 ? b : (b & (0x7F >> length));
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<uint8_t>(d[at + i]) & 0x3F);
  at += static_cast<size_t>(length);
  return cp;
}

// Where things lie in the file: glyph g occupies glyphBytes bytes from glyphsAt + g * glyphBytes.
// The width stays 8 for PSF 1, whose header has no such field.
struct Parsed {
  size_t glyphCount = 0;
  size_t glyphBytes = 0;
  size_t glyphsAt = 0;
  unsigned height = 0;
  unsigned width = 8;
  std::map<char32_t, size_t> byCharacter;  // first glyph that draws each character
  bool hasTable = false;
};

// Tells PSF 1 from PSF 2 by the leading magic bytes. Returns false for anything else and when the
// bitmaps would run past the end of the file, so glyphs below glyphCount can be read without
// further checks.
bool ParsePsf(const std::string& d, Parsed& p) {
  if (d.size() >= 4 && static_cast<uint8_t>(d[0]) == 0x36 && static_cast<uint8_t>(d[1]) == 0x04) {
    const auto mode = static_cast<uint8_t>(d[2]);
    p.height = static_cast<uint8_t>(d[3]);
    p.glyphCount = (mode & 0x01) ? 512 : 256;
    p.glyphBytes = p.height;
    p.glyphsAt = 4;
    p.hasTable = (mode & 0x06) != 0;
    if (d.size() < p.glyphsAt + p.glyphCount * p.glyphBytes) return false;
    size_t at = p.glyphsAt + p.glyphCount * p.glyphBytes;
    // The table is a run of 16-bit units, where FFFFh ends one glyph's list and starts the next.
    for (size_t glyph = 0; p.hasTable && glyph < p.glyphCount && at + 1 < d.size(); at += 2) {
      const auto u = static_cast<char32_t>(
          base::LoadLe({reinterpret_cast<const uint8_t*>(d.data()), d.size()}, at, 2));
      if (u == 0xFFFF) {
        ++glyph;
      } else if (u != 0xFFFE) {
        // emplace leaves an existing entry alone, which is what keeps the first glyph.
        p.byCharacter.emplace(u, glyph);
      }
    }
    return true;
  }
  if (d.size() >= 32 && Le32(d, 0) == 0x864AB572u) {
    const uint32_t headerSize = Le32(d, 8);
    p.hasTable = (Le32(d, 12) & 0x01) != 0;
    p.glyphCount = Le32(d, 16);
    p.glyphBytes = Le32(d, 20);
    p.height = Le32(d, 24);
    p.width = Le32(d, 28);
    p.glyphsAt = headerSize;
    // The header size is compared first so that the subtraction cannot wrap. Dividing the room
    // left by the glyph size, with 1 standing in for 0, tests the fit without a product of
    // unchecked numbers.
    if (p.glyphCount > 65536 || p.glyphBytes > 4096 || headerSize > d.size() ||
        (d.size() - headerSize) / (p.glyphBytes ? p.glyphBytes : 1) < p.glyphCount) {
      return false;
    }
    size_t at = p.glyphsAt + p.glyphCount * p.glyphBytes;
    for (size_t glyph = 0; p.hasTable && glyph < p.glyphCount && at < d.size();) {
      const auto b = static_cast<uint8_t>(d[at]);
      // FFh and FEh never occur in UTF-8, so they can serve as marks between the characters.
      if (b == 0xFF) {
        ++glyph;
        ++at;
      } else if (b == 0xFE) {
        ++at;  // sequences of combining characters follow: not single characters
        while (at < d.size() && static_cast<uint8_t>(d[at]) != 0xFF) ++at;
      } else if (const char32_t cp = NextUtf8(d, at, d.size()); cp != 0) {
        p.byCharacter.emplace(cp, glyph);
      }
    }
    return true;
  }
  return false;
}

}  // namespace

RomFontFile ReadRomFontFile(const std::string& path) {
  RomFontFile result;
  result.path = path;
  const auto data = ReadWhole(path, result.error);
  if (!data) return result;
  Parsed p;
  if (!ParsePsf(*data, p)) {
    result.error = path + ": not a PSF console font";
    return result;
  }
  if (p.width != 8 || p.height != 16 || p.glyphBytes != 16) {
    result.error = path + ": glyphs are not 8x16";
    return result;
  }
  auto font = std::make_shared<pc::RomFont>();
  for (int code = 0; code < 256; ++code) {
    // Code 0 draws as a blank, like the space.
    const char32_t cp = code == 0 ? U' ' : StandardGlyph(static_cast<uint8_t>(code));
    size_t glyph = static_cast<size_t>(code);
    // With a table the glyph is found by character, so the font's order does not matter. Without
    // one the code itself is the glyph number, which needs at least 256 glyphs.
    if (p.hasTable) {
      const auto found = p.byCharacter.find(cp);
      if (found == p.byCharacter.end()) {
        result.error = path + ": has no glyph for code " + std::to_string(code);
        return result;
      }
      glyph = found->second;
    } else if (p.glyphCount < 256) {
      result.error = path + ": fewer than 256 glyphs";
      return result;
    }
    const char* rows = data->data() + p.glyphsAt + glyph * p.glyphBytes;
    for (int r = 0; r < 16; ++r) {
      font->glyphs[static_cast<size_t>(code)][static_cast<size_t>(r)] =
          static_cast<uint8_t>(rows[r]);
    }
  }
  // Set only once all 256 codes are filled, so a partly copied font is never handed out.
  result.font = std::move(font);
  return result;
}

std::vector<std::string> RomFontCandidates() {
  // A named file is the sole candidate: if it cannot be read, no packaged font quietly takes its
  // place.
  if (const char* named = std::getenv("HDSECTOR_FONT"); named != nullptr && *named != '\0') {
    return {named};
  }
  // The default console font is the VGA ROM font in code page 437 order, with a table.
  return {"/usr/share/consolefonts/default8x16.psf.gz",
          "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
          "/usr/share/kbd/consolefonts/default8x16.psf.gz",
          "/usr/share/consolefonts/default8x16.psfu.gz"};
}

RomFontFile FindRomFont() {
  RomFontFile last;
  std::string tried;
  for (const std::string& path : RomFontCandidates()) {
    RomFontFile f = ReadRomFontFile(path);
    if (f.font) return f;
    tried += (tried.empty() ? "" : "; ") + f.error;
    // Keeps the path of the last file tried; its error is replaced below by the joined list.
    last = std::move(f);
  }
  last.error = "no 8x16 code page 437 font (" + tried +
               "); install Debian's console-data or set HDSECTOR_FONT to a PSF font";
  return last;
}

}  // namespace host::pixels
