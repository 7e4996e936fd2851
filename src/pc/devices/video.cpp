#include "pc/devices/video.h"

#include <algorithm>

namespace pc {

int VideoAdapter::BlockForAttribute(uint8_t attribute) const {
  // Map select: bits 2,3,5 name map A (attribute bit 3 set), bits 0,1,4 map B (clear).
  // Only two blocks are modelled, so only the low bit of each map number counts.
  const int mapA = (characterMapSelect >> 2) & 0x01;
  const int mapB = characterMapSelect & 0x01;
  return (attribute & 0x08) ? mapA : mapB;
}

void VideoAdapter::LoadRomFont(int block) {
  auto& b = blocks[block & 1];
  for (size_t code = 0; code < b.size(); ++code) {
    b[code] = Glyph{};
    if (rom_) b[code].rows = rom_->glyphs[code];
  }
}

void VideoAdapter::SetRomFont(std::shared_ptr<const RomFont> font) {
  rom_ = std::move(font);
  for (auto& b : blocks) {
    for (size_t code = 0; code < b.size(); ++code) {
      if (b[code].standard) b[code].rows = rom_ ? rom_->glyphs[code] : std::array<uint8_t, 16>{};
    }
  }
}

bool VideoAdapter::BlockIsStandard(int block) const {
  const auto& b = blocks[block & 1];
  return std::all_of(b.begin(), b.end(), [](const Glyph& g) { return g.standard; });
}

}  // namespace pc
