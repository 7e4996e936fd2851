#pragma once
// The video adapter's state that is not in memory: two font blocks, the character map
// select, the palette registers and the text cursor.

#include <array>
#include <cstdint>
#include <memory>

namespace pc {

// A glyph of a font block. A glyph that came from the ROM font is marked standard: the
// 8x16 glyph of its own code, whose rows are the ROM font's once one was installed, and
// blank before that.
struct Glyph {
  bool standard = true;
  std::array<uint8_t, 16> rows{};
  bool operator==(const Glyph&) const = default;
};

using FontBlock = std::array<Glyph, 256>;

// The adapter's ROM 8x16 font in code page 437 order. The host reads it from a font file at
// start; a machine without one still runs, with blank standard glyphs.
struct RomFont {
  std::array<std::array<uint8_t, 16>, 256> glyphs{};
};

struct TextCursor {
  int row = 0;     // 0-based
  int column = 0;  // 0-based
  bool visible = true;
  uint8_t startLine = 6;
  uint8_t endLine = 7;
  bool operator==(const TextCursor&) const = default;
};

inline constexpr std::array<uint8_t, 16> kDefaultPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

struct VideoAdapter {
  std::array<FontBlock, 2> blocks{};
  uint8_t characterMapSelect = 0;  // as AX=1103h's BL
  std::array<uint8_t, 16> palette = kDefaultPalette;
  TextCursor cursor{};
  uint8_t mode = 3;

  // Which font block a cell with this attribute is drawn from: bit 3 of the attribute
  // picks between the two blocks that the character map select names.
  int BlockForAttribute(uint8_t attribute) const;
  void LoadRomFont(int block);
  bool BlockIsStandard(int block) const;

  // Installs the ROM font's bitmaps; every standard glyph of both blocks takes them.
  void SetRomFont(std::shared_ptr<const RomFont> font);
  bool HasRomFont() const { return rom_ != nullptr; }

 private:
  std::shared_ptr<const RomFont> rom_;
};

}  // namespace pc
