#include "txthz/font.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "fixture.h"
#include "host/pixels/rom_font_file.h"
#include "sparse_disk.h"
#include "txthz/glyphs.h"

namespace {

using testing_support::MachineTest;

class FontTest : public MachineTest {
 protected:
  FontTest() {
    machine.AttachDisk(std::make_unique<testing_support::SparseDisk>(
        8388608, storage::DiskGeometry{522, 255, 63}));
  }
  // The ROM font's bitmaps, so that the standard glyphs are compared by their rows.
  void SetUp() override {
    const host::pixels::RomFontFile f = host::pixels::FindRomFont();
    ASSERT_TRUE(f.font) << f.error;
    rom = f.font;
    machine.video().SetRomFont(rom);
  }
  // What a code of a block holds while the ROM font is in it.
  pc::Glyph Standard(int code) const { return pc::Glyph{true, rom->glyphs[code]}; }
  // Runs start-up and leaves through the menu's last item.
  void StartUp() {
    host.Enter().Extended(72).Enter();
    Run([] { app::ProgramMain(); });
  }
  // Runs start-up and stops at the main screen, fonts loaded.
  void StartUpAndStay() {
    host.Check([](pc::Machine&) {});
    Run([] { app::ProgramMain(); });
  }
  std::shared_ptr<const pc::RomFont> rom;
};

TEST(GlyphTableTest, DataRunsFollowTheTableInLoadOrder) {
  const auto table = txthz::GlyphTable();
  const auto data = txthz::GlyphData();
  ASSERT_EQ(table.size(), 49u);
  // Each run is in code order; a glyph's halves sit at the offsets of their run.
  size_t block0 = 0, block1 = 0;
  for (const auto& e : table) {
    size_t leftAt, rightAt;
    if (e.block == 0) {
      EXPECT_EQ(e.leftCode, 192 + block0);
      EXPECT_EQ(e.rightCode, 128 + block0);
      leftAt = block0 * 16;
      rightAt = 512 + block0 * 16;
      ++block0;
    } else {
      EXPECT_EQ(e.leftCode, 197 + block1);
      EXPECT_EQ(e.rightCode, 133 + block1);
      leftAt = 1024 + block1 * 16;
      rightAt = 1296 + block1 * 16;
      ++block1;
    }
    EXPECT_TRUE(std::equal(e.left.begin(), e.left.end(), data.begin() + leftAt));
    EXPECT_TRUE(std::equal(e.right.begin(), e.right.end(), data.begin() + rightAt));
  }
  EXPECT_EQ(block0, 32u);
  EXPECT_EQ(block1, 17u);
  // The credit characters are drawn, not blank.
  for (const auto& e : table.subspan(44)) {
    int lit = 0;
    for (int r = 0; r < 16; ++r)
      lit += __builtin_popcount(e.left[r]) + __builtin_popcount(e.right[r]);
    EXPECT_GT(lit, 20);
  }
}

// A few characters pinned to their bitmaps, so that a mistyped byte of the table shows.
TEST(GlyphTableTest, BitmapsOfSampleCharacters) {
  struct Sample {
    int block;
    uint8_t left;
    char32_t character;
    const char* leftRows;
    const char* rightRows;
  } samples[] = {
      {0, 192, U'\u662F', "00000F080F080F007F01090909156300", "0000E020E020E000FC0000E00000FC00"},
      {0, 223, U'\u533A', "00003F20282422212122242820203F00", "0000F80010304080806030100000FC00"},
      {1, 205, U'\u786C', "00007D1011213D65252525253C200700", "0000FC20FC2424FC2424FC20A0609C00"},
      {1, 208, U'\u5177', "00000F08080F08080F08087F04083000", "0000E02020E02020E02020FC40201800"},
  };
  auto hex = [](const std::array<uint8_t, 16>& rows) {
    std::string s;
    for (uint8_t b : rows) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      s += kDigits[b >> 4];
      s += kDigits[b & 15];
    }
    return s;
  };
  for (const Sample& x : samples) {
    bool found = false;
    for (const auto& e : txthz::GlyphTable()) {
      if (e.block != x.block || e.leftCode != x.left) continue;
      found = true;
      EXPECT_EQ(e.character, x.character);
      EXPECT_EQ(hex(e.left), x.leftRows) << x.left;
      EXPECT_EQ(hex(e.right), x.rightRows) << x.left;
    }
    EXPECT_TRUE(found) << x.left;
  }
}

TEST(GlyphTableTest, ReadGlyphDataOnlyMovesForward) {
  txthz::GlyphDataReader reader;
  const auto data = txthz::GlyphData();
  std::string all;
  for (size_t n : {512u, 512u, 272u, 272u}) all += txthz::ReadGlyphData(reader, n);
  EXPECT_EQ(all, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  EXPECT_EQ(txthz::ReadGlyphData(reader, 16), "");
}

TEST_F(FontTest, StartUpIssuesTheVideoBiosCallsInOrderAndLeavingRestoresTheRomGlyphs) {
  machine.recorder().Start();
  StartUp();
  std::vector<pc::InterruptCall> video;
  for (const auto& c : machine.recorder().Calls()) {
    if (c.number == 0x10 && (c.in.Ah() == 0x10 || c.in.Ah() == 0x11)) video.push_back(c);
  }
  // SetupFontMode, four loads, then RestoreFonts on the way out.
  ASSERT_EQ(video.size(), 4u + 4u + 3u);
  const uint16_t setup[4][2] = {
      {0x1000, 0x000C}, {0x1000, 0x3F05}, {0x1103, 0x0001}, {0x1114, 0x0001}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(video[i].in.ax, setup[i][0]) << i;
    EXPECT_EQ(video[i].in.bx, setup[i][1]) << i;
    EXPECT_EQ(video[i].in.cx, 0);
    EXPECT_EQ(video[i].in.dx, 0);
  }
  const auto data = txthz::GlyphData();
  size_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    const auto& load = txthz::kGlyphLoads[i];
    const auto& call = video[4 + i];
    EXPECT_EQ(call.in.ax, 0x1110);
    EXPECT_EQ(call.in.Bh(), 16);
    EXPECT_EQ(call.in.Bl(), load.block);
    EXPECT_EQ(call.in.cx, load.count);
    EXPECT_EQ(call.in.dx, load.firstCode);
    ASSERT_EQ(call.payload.size(), load.bytes);
    EXPECT_TRUE(std::equal(call.payload.begin(), call.payload.end(), data.begin() + offset)) << i;
    offset += load.bytes;
  }
  EXPECT_EQ(offset, data.size());
  const uint16_t restore[3][2] = {{0x1000, 0x0708}, {0x1114, 0x0001}, {0x1114, 0x0000}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(video[8 + i].in.ax, restore[i][0]);
    EXPECT_EQ(video[8 + i].in.bx, restore[i][1]);
  }
  // The codes the loads used are the ROM font's again in both blocks, bitmaps and all.
  const pc::VideoAdapter& v = machine.video();
  for (int b = 0; b < 2; ++b) {
    for (int first : {128, 192}) {
      for (int code = first; code < first + 32; ++code) {
        EXPECT_EQ(v.blocks[b][code], Standard(code)) << b << ":" << code;
      }
    }
  }
}

TEST_F(FontTest, EveryCharacterReadsBackFromItsBlock) {
  StartUpAndStay();
  const pc::VideoAdapter& v = machine.video();
  EXPECT_EQ(v.palette[12], 0x00);
  EXPECT_EQ(v.palette[5], 0x3F);
  EXPECT_EQ(v.BlockForAttribute(0x7C), 0);
  EXPECT_EQ(v.BlockForAttribute(0x70), 1);
  std::set<std::pair<int, int>> loaded;
  for (const auto& e : txthz::GlyphTable()) {
    const auto& left = v.blocks[e.block][e.leftCode];
    const auto& right = v.blocks[e.block][e.rightCode];
    EXPECT_FALSE(left.standard);
    EXPECT_EQ(left.rows, e.left);
    EXPECT_FALSE(right.standard);
    EXPECT_EQ(right.rows, e.right);
    loaded.insert({e.block, e.leftCode});
    loaded.insert({e.block, e.rightCode});
  }
  // Every other code of both blocks keeps the ROM font's glyph; so 是 (192/128) drawn
  // with a block-1 attribute shows the ROM glyphs of 192 and 128.
  for (int b = 0; b < 2; ++b) {
    for (int code = 0; code < 256; ++code) {
      if (!loaded.count({b, code})) {
        EXPECT_EQ(v.blocks[b][code], Standard(code)) << b << ":" << code;
      }
    }
  }
  EXPECT_EQ(v.blocks[v.BlockForAttribute(0x70)][192], Standard(192));
  EXPECT_EQ(v.blocks[v.BlockForAttribute(0x70)][128], Standard(128));
}

}  // namespace
