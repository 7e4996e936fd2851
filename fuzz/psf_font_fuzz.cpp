// The console font reader fed arbitrary files, as found on disk and gzipped. The input is
// either the file as it is, or a few bytes that build a well-formed PSF 1 or 2 font (its
// size, its Unicode table in the input's order, glyphs from the input), then cut it short
// or change a byte of it. Whatever the file: the reader hands back a font or says why not,
// never both, names the file in what it says, and reads a file the same whether it was
// gzipped or not; a font it hands back draws each code with the glyph its table gives.

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/pixels/rom_font_file.h"

namespace {

// A file in memory, rewritten for each input, and the path the reader opens it by.
struct MemoryFile {
  int fd = ::memfd_create("font", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  void Write(const uint8_t* data, size_t size) const {
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
      __builtin_trap();
    }
  }
};

// What the reader said, without the file's name.
std::string Said(const host::pixels::RomFontFile& f, const std::string& path) {
  if (f.error.empty()) return {};
  if (f.error.rfind(path + ": ", 0) != 0) __builtin_trap();
  return f.error.substr(path.size());
}

// The character a code draws; code 0, a blank, as the space.
char32_t Character(uint8_t code) {
  return code == 0 ? U' ' : host::StandardGlyph(code);
}

void Utf8(std::vector<uint8_t>& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<uint8_t>(cp));
  } else if (cp < 0x800) {
    out.insert(out.end(),
               {static_cast<uint8_t>(0xC0 | (cp >> 6)), static_cast<uint8_t>(0x80 | (cp & 0x3F))});
  } else {
    out.insert(out.end(), {static_cast<uint8_t>(0xE0 | (cp >> 12)),
                           static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<uint8_t>(0x80 | (cp & 0x3F))});
  }
}

// A font of 256 8x16 glyphs, glyph g drawing code order[g]: header flags and damage from
// the first bytes, glyph rows from the rest. order says which code each glyph draws.
std::vector<uint8_t> BuildFont(const uint8_t* data, size_t size, std::vector<uint8_t>& order) {
  const uint8_t how = data[0], cut = data[1], at = data[2], value = data[3];
  const bool psf2 = (how & 2) != 0, table = (how & 4) != 0;
  const uint8_t height = (how & 8) != 0 ? static_cast<uint8_t>(8 + (how >> 4)) : 16;
  order.resize(256);
  for (int g = 0; g < 256; ++g) order[static_cast<size_t>(g)] = static_cast<uint8_t>(g);
  // Without a table glyphs are in code order; with one, the input may turn pairs round.
  for (size_t i = 4; table && i + 1 < size && i < 36; i += 2)
    std::swap(order[data[i]], order[data[i + 1]]);
  std::vector<uint8_t> f;
  if (psf2) {
    const uint32_t header[8] = {0x864AB572u, 0, 32, table ? 1u : 0u, 256, height, height, 8};
    for (uint32_t v : header) {
      for (int b = 0; b < 4; ++b) f.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
  } else {
    f = {0x36, 0x04, static_cast<uint8_t>(table ? 2 : 0), height};
  }
  for (size_t k = 0; k < 256u * height; ++k) f.push_back(size > 4 ? data[4 + k % (size - 4)] : 0);
  for (int g = 0; table && g < 256; ++g) {
    const char32_t cp = Character(order[static_cast<size_t>(g)]);
    if (psf2) {
      Utf8(f, cp);
      f.push_back(0xFF);
    } else {
      f.insert(f.end(), {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8), 0xFF, 0xFF});
    }
  }
  if ((how & 0x40) != 0) f.resize(f.size() * cut / 256);
  if ((how & 0x80) != 0 && !f.empty()) f[(f.size() * at / 256)] = value;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize > 8192) return 0;
  std::vector<uint8_t> built, order;
  const bool build = inputSize >= 4 && (input[0] & 1) != 0;
  if (build) built = BuildFont(input, inputSize, order);
  const uint8_t* data = build ? built.data() : input;
  const size_t size = build ? built.size() : inputSize;
  static const MemoryFile plain, packed;
  plain.Write(data, size);
  const host::pixels::RomFontFile read = host::pixels::ReadRomFontFile(plain.path);
  if ((read.font != nullptr) == !read.error.empty()) __builtin_trap();
  const std::string said = Said(read, plain.path);
  // A font built whole and left alone is read, each code with the glyph drawn for it.
  if (build && (input[0] & 0xC8) == 0) {
    if (read.font == nullptr) __builtin_trap();
    const size_t headerBytes = (input[0] & 2) != 0 ? 32 : 4;
    // Without a table glyphs are in code order. With one, code 0 draws as the space does:
    // with the first glyph the table gives for either.
    const bool table = (input[0] & 4) != 0;
    std::map<char32_t, size_t> first;
    for (size_t g = 0; g < 256; ++g) first.emplace(Character(order[g]), g);
    for (int code = 0; code < 256; ++code) {
      const size_t g =
          table ? first.at(Character(static_cast<uint8_t>(code))) : static_cast<size_t>(code);
      for (size_t r = 0; r < 16; ++r) {
        if (read.font->glyphs[static_cast<size_t>(code)][r] != data[headerBytes + g * 16 + r]) {
          __builtin_trap();
        }
      }
    }
  }

  // The same bytes gzipped read as they are; bytes that are gzip data already are read
  // through once, not twice.
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return 0;
  std::string gz(compressBound(static_cast<uLong>(size)) + 32, '\0');
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) __builtin_trap();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) __builtin_trap();
  gz.resize(z.total_out);
  deflateEnd(&z);
  packed.Write(reinterpret_cast<const uint8_t*>(gz.data()), gz.size());
  const host::pixels::RomFontFile unpacked = host::pixels::ReadRomFontFile(packed.path);
  if (Said(unpacked, packed.path) != said) __builtin_trap();
  if ((read.font == nullptr) != (unpacked.font == nullptr)) __builtin_trap();
  if (read.font != nullptr && read.font->glyphs != unpacked.font->glyphs) __builtin_trap();
  return 0;
}
