// The screen as pixels: glyph cells against the font's bitmaps, the ninth column of the
// line-drawing codes, the font block an attribute selects, palette, cursor and pointer,
// and the start screen against a golden picture.

#include "host/pixels/pixel_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/shell.h"
#include "fixture.h"
#include "host/palette.h"
#include "host/pixels/png_file.h"
#include "host/pixels/rom_font_file.h"
#include "sparse_disk.h"
#include "txthz/font.h"
#include "txthz/glyphs.h"

namespace {

using host::pixels::kCellHeight;
using host::pixels::kCellWidth;
using host::pixels::Picture;
using host::pixels::RenderScreen;

constexpr uint32_t kBlue = 0x0000AA, kYellow = 0xFFFF55, kWhite = 0xFFFFFF, kBlack = 0;

class PixelTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    const host::pixels::RomFontFile f = host::pixels::FindRomFont();
    ASSERT_TRUE(f.font) << f.error;
    rom = f.font;
    machine.video().SetRomFont(rom);
  }
  void Put(int row, int column, uint8_t code, uint8_t attribute) {
    auto page = machine.memory().TextPage();
    const size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
    page[at] = code;
    page[at + 1] = attribute;
  }
  // The 9x16 pixels of a cell (rows and columns from 1) as '#' for fg, '.' for bg.
  static std::string CellShape(const Picture& p, int row, int column, uint32_t fg) {
    std::string s;
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        s += p.at((column - 1) * kCellWidth + x, (row - 1) * kCellHeight + y) == fg ? '#' : '.';
      }
      s += '\n';
    }
    return s;
  }
  // A glyph's rows as CellShape draws them, with the given ninth column.
  static std::string GlyphShape(const std::array<uint8_t, 16>& rows, bool repeatEighth) {
    std::string s;
    for (uint8_t bits : rows) {
      for (int x = 0; x < 8; ++x) s += (bits & (0x80 >> x)) ? '#' : '.';
      s += (repeatEighth && (bits & 1)) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  std::shared_ptr<const pc::RomFont> rom;
};

TEST_F(PixelTest, TheFontFileGivesTheVgaGlyphs) {
  // 'A' and the single horizontal line as the VGA ROM draws them.
  const std::array<uint8_t, 16> a = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                     0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(rom->glyphs[0x41], a);
  std::array<uint8_t, 16> line{};
  line[7] = 0xFF;
  EXPECT_EQ(rom->glyphs[0xC4], line);
  EXPECT_EQ(rom->glyphs[0x00], rom->glyphs[0x20]);  // code 0 is a blank
  // The model's standard glyphs carry the bitmaps, in both blocks, before and after a mode set.
  EXPECT_TRUE(machine.video().blocks[0][0x41].standard);
  EXPECT_EQ(machine.video().blocks[1][0x41].rows, a);
  txthz::RestoreFonts();
  EXPECT_EQ(machine.video().blocks[0][0x41].rows, a);
}

TEST_F(PixelTest, CellsMatchTheFontAndTheNinthColumnRepeatsOnlyForLineDrawing) {
  struct Case {
    uint8_t code;
    bool repeats;
  };
  // C0h..DFh repeat the eighth column; their neighbours and letters do not.
  const Case cases[] = {{0x41, false}, {0xC4, true},  {0xC0, true},  {0xDF, true},
                        {0xBF, false}, {0xE0, false}, {0xB3, false}, {0xDB, true}};
  int column = 1;
  for (const Case& c : cases) Put(3, column++, c.code, 0x1E);
  const Picture p = RenderScreen(machine);
  column = 1;
  for (const Case& c : cases) {
    EXPECT_EQ(CellShape(p, 3, column, kYellow), GlyphShape(rom->glyphs[c.code], c.repeats))
        << "code " << int{c.code};
    // Everything that is not the glyph is the background.
    std::string background = GlyphShape(rom->glyphs[c.code], c.repeats);
    for (char& ch : background) ch = ch == '#' ? '.' : ch == '.' ? '#' : ch;
    EXPECT_EQ(CellShape(p, 3, column, kBlue), background) << "code " << int{c.code};
    ++column;
  }
}

TEST_F(PixelTest, AChinesePairIsDrawnFromTheBlockItsAttributeSelects) {
  txthz::SetupFontMode();
  txthz::GlyphDataReader reader;
  for (const txthz::GlyphLoad& load : txthz::kGlyphLoads) {
    txthz::LoadGlyphs(load.firstCode, load.count, txthz::ReadGlyphData(reader, load.bytes),
                      load.block);
  }
  const txthz::GlyphEntry* shan = nullptr;  // 扇: a block-0 pair, 222/158
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) {
    if (e.character == U'\u6247') shan = &e;
  }
  ASSERT_NE(shan, nullptr);
  ASSERT_EQ(shan->block, 0);
  // Attribute bit 3 set selects block 0 (the Chinese halves), clear block 1 (the ROM's).
  Put(5, 10, shan->leftCode, 0x1F);
  Put(5, 11, shan->rightCode, 0x1F);
  Put(6, 10, shan->leftCode, 0x17);
  Put(6, 11, shan->rightCode, 0x17);
  const Picture p = RenderScreen(machine);
  const uint32_t white = host::PaletteRgb(0x3F);
  const uint32_t grey = host::PaletteRgb(0x07);
  // The left half's code is a line-drawing code (DEh), so a VGA widens it; 9Eh is not.
  EXPECT_EQ(CellShape(p, 5, 10, white), GlyphShape(shan->left, true));
  EXPECT_EQ(CellShape(p, 5, 11, white), GlyphShape(shan->right, false));
  EXPECT_EQ(CellShape(p, 6, 10, grey), GlyphShape(rom->glyphs[shan->leftCode], true));
  EXPECT_EQ(CellShape(p, 6, 11, grey), GlyphShape(rom->glyphs[shan->rightCode], false));
}

TEST_F(PixelTest, ColoursGoThroughThePaletteRegistersAndBlinkIsSteady) {
  txthz::SetupFontMode();  // register 12 := 00h, register 5 := 3Fh
  struct Case {
    uint8_t attribute;
    uint32_t fg, bg;
  };
  const Case cases[] = {
      {0x1E, kYellow, kBlue},     {0x15, kWhite, kBlue},     // 5 shows bright white
      {0x7C, kBlack, 0xAAAAAA},                              // 12 shows black
      {0x9E, kYellow, kBlue},     {0xF0, kBlack, 0xAAAAAA},  // blink bit: steady
      {0x46, 0xAA5500, 0xAA0000},                            // palette 6 is 14h: brown
  };
  // The upper half block: its top scan line is lit, its bottom one is not.
  ASSERT_EQ(rom->glyphs[0xDF][0], 0xFF);
  ASSERT_EQ(rom->glyphs[0xDF][15], 0x00);
  int column = 1;
  for (const Case& c : cases) Put(8, column++, 0xDF, c.attribute);
  Put(8, column, 0x20, 0x4E);
  const Picture p = RenderScreen(machine);
  column = 1;
  for (const Case& c : cases) {
    const int x = (column - 1) * kCellWidth, y = 7 * kCellHeight;
    EXPECT_EQ(p.at(x + 3, y), c.fg) << "attribute " << int{c.attribute};
    EXPECT_EQ(p.at(x + 3, y + 15), c.bg) << "attribute " << int{c.attribute};
    ++column;
  }
  EXPECT_EQ(p.at((column - 1) * kCellWidth, 7 * kCellHeight), 0xAA0000u);
}

TEST_F(PixelTest, CursorLinesAndThePointer) {
  struct Case {
    uint8_t start, end;
    bool visible;
    int first, last;  // scan lines drawn; first > last: none
  };
  const Case cases[] = {
      {15, 16, true, 15, 15},  // the start button's underline, clipped to the cell
      {6, 7, true, 12, 15},    // given for an 8-line cell: doubled
      {0, 15, true, 0, 15},   {14, 15, false, 1, 0},  // hidden
      {9, 4, true, 1, 0},                             // start after end: none
  };
  for (const Case& c : cases) {
    machine.video().cursor = {
        .row = 9, .column = 19, .visible = c.visible, .startLine = c.start, .endLine = c.end};
    Put(10, 20, 0x20, 0x1E);
    const Picture p = RenderScreen(machine);
    for (int y = 0; y < kCellHeight; ++y) {
      const bool lit = y >= c.first && y <= c.last;
      for (int x = 0; x < kCellWidth; ++x) {
        ASSERT_EQ(p.at(19 * kCellWidth + x, 9 * kCellHeight + y), lit ? kYellow : kBlue)
            << int{c.start} << "-" << int{c.end} << " line " << y;
      }
    }
  }
  // The shown pointer swaps its cell's colours.
  machine.video().cursor.visible = false;
  Put(2, 3, 'A', 0x1E);
  pc::RegisterArray r;
  r.ax = 1;
  machine.MovePointer(16, 8);
  machine.Interrupt(0x33, r);
  const Picture p = RenderScreen(machine);
  EXPECT_EQ(CellShape(p, 2, 3, kBlue), GlyphShape(rom->glyphs['A'], false));
}

TEST_F(PixelTest, StartScreenMatchesTheGoldenPicture) {
  machine.AttachDisk(
      std::make_unique<testing_support::SparseDisk>(8388608, storage::DiskGeometry{522, 255, 63}));
  Run([] { app::ProgramMain(); });  // the script is empty: stops at the start screen
  const Picture actual = RenderScreen(machine);
  const std::string golden = std::string(HDSECTOR_SOURCE_DIR) + "/tests/golden/start.png";
  if (std::getenv("HDSECTOR_UPDATE_GOLDEN") != nullptr) {
    // A run compared with its own picture would pass whatever it drew: it is not a pass.
    ASSERT_EQ(host::pixels::WritePng(golden, actual), "");
    GTEST_SKIP() << "wrote " << golden << "; nothing compared";
  }
  std::string error;
  const auto expected = host::pixels::ReadPng(golden, &error);
  ASSERT_TRUE(expected) << error << " (HDSECTOR_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(expected->width, actual.width);
  ASSERT_EQ(expected->height, actual.height);
  size_t differing = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i)
    differing += actual.pixels[i] != expected->pixels[i];
  if (differing != 0) {
    const auto out = std::filesystem::temp_directory_path() / "hdsector-start-actual.png";
    host::pixels::WritePng(out.string(), actual);
    ADD_FAILURE() << differing << " pixels differ from " << golden << "; this run's picture is "
                  << out;
  }
}

}  // namespace
