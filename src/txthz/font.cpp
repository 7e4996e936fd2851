#include "txthz/font.h"

#include <algorithm>

#include "program/dos_memory.h"
#include "program/program.h"
#include "txthz/glyphs.h"

namespace txthz {

namespace {

void VideoBios(uint16_t ax, uint16_t bx) {
  pc::RegisterArray r;
  r.ax = ax;
  r.bx = bx;
  program::Door().Interrupt(0x10, r);
}

}  // namespace

void SetupFontMode() {
  VideoBios(0x1000, 0x000C);  // palette register 12 := 00h: foreground 12 shows black
  VideoBios(0x1000, 0x3F05);  // palette register 5 := 3Fh: foreground 5 shows bright white
  VideoBios(0x1103, 0x0001);  // attribute bit 3 clear selects block 1, set block 0
  VideoBios(0x1114, 0x0001);  // the ROM 8x16 font into block 1
}

std::string ReadGlyphData(GlyphDataReader& reader, size_t n) {
  const auto data = GlyphData();
  const size_t from = std::min(reader.position, data.size());
  const size_t take = std::min(n, data.size() - from);
  reader.position = from + take;
  return std::string(reinterpret_cast<const char*>(data.data() + from), take);
}

void LoadGlyphs(int firstCode, int count, std::string_view bytes, int block) {
  program::DosBlock buffer(bytes.size());
  if (!buffer.ok()) return;
  std::copy(bytes.begin(), bytes.end(), buffer.bytes().begin());
  pc::RegisterArray r;
  r.ax = 0x1110;
  r.bx = static_cast<uint16_t>((16 << 8) | (block & 0xFF));
  r.cx = static_cast<uint16_t>(count);
  r.dx = static_cast<uint16_t>(firstCode);
  r.es = buffer.at().segment;
  r.bp = buffer.at().offset;
  program::Door().Interrupt(0x10, r);
}

void RestoreFonts() {
  VideoBios(0x1000, 0x0708);  // palette register 8 := 07h
  VideoBios(0x1114, 0x0001);
  VideoBios(0x1114, 0x0000);
}

}  // namespace txthz
