// The sector viewer on a real image file, as a person sees it in a terminal: sector 0
// opened through the menu, a byte changed and saved, and a sector of control codes that
// must reach the terminal only as glyphs.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "disk_fixture.h"
#include "e2e_steps.h"
#include "pty_harness.h"
#include "terminal_output.h"

namespace {

using testing_support::OnlyPrintableAndCsi;
using testing_support::PtyHarness;

// A 1 MiB image: an MBR with its signature, then a sector of escape bytes with DEL and
// the C1 codes in its first row.
std::string MakeImage(const std::string& directory) {
  const std::string path = directory + "/disk.img";
  std::string bytes(1024 * 1024, '\0');
  bytes[510] = 0x55;
  bytes[511] = static_cast<char>(0xAA);
  for (size_t i = 512; i < 1024; ++i) bytes[i] = 0x1B;
  bytes[512] = 0x7F;
  for (int c = 0; c < 15; ++c) bytes[513 + c] = static_cast<char>(0x80 + c);
  disk_testing::WriteFile(path, bytes);
  return path;
}

uint8_t ByteOfFile(const std::string& path, size_t at) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  return static_cast<uint8_t>(in.get());
}

TEST(ViewerEndToEnd, OpenEditSaveAndControlCodesAsGlyphs) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o;
  o.directory = dir.path().string();
  const std::string image = MakeImage(o.directory);
  o.args = {image};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:2048")) << p.Row(25);

  // Item 2, then yes in the sector dialog without typing: sector 0.
  ASSERT_NO_FATAL_FAILURE(e2e_steps::OpenViewerAtSectorZero(p));
  EXPECT_EQ(p.Text(2, 6, 11), "00 01 02 03");
  EXPECT_NE(p.Row(3).find(" Offset = 0"), std::string::npos) << p.Row(3);

  // The signature at offsets 510 and 511, as pairs and as characters.
  p.Send("\x1b[6~");
  ASSERT_TRUE(p.WaitForText(22, 1, " 496")) << p.Row(22);
  EXPECT_TRUE(p.WaitForText(22, 48, "55 AA")) << p.Row(22);
  EXPECT_EQ(p.Char(22, 68), U'U');
  EXPECT_EQ(p.Char(22, 69), U'\u00AC');  // AAh in code page 437
  EXPECT_EQ(p.Fg(22, 6), 7);             // hex pairs grey on blue
  EXPECT_EQ(p.Bg(22, 6), 4);

  // Two hex digits on offset 208, then the save button and yes.
  p.Send("4b");
  ASSERT_TRUE(p.WaitForText(4, 6, "4B")) << p.Row(4);
  EXPECT_EQ(p.Char(4, 54), U'K');
  p.Send("\x1b[<0;74;22M\x1b[<0;74;22m");
  ASSERT_TRUE(p.WaitForRowContaining(9, "是否要保存扇区?")) << p.Row(9);
  EXPECT_EQ(ByteOfFile(image, 208), 0);
  p.Send("\x1b[<0;35;11M\x1b[<0;35;11m");
  ASSERT_TRUE(p.WaitFor([&] { return ByteOfFile(image, 208) == 0x4B; }));
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(9).find("是否") == std::string::npos; }));
  EXPECT_EQ(ByteOfFile(image, 207), 0);
  EXPECT_EQ(ByteOfFile(image, 209), 0);

  // PgDn at the sector's end steps to sector 1: escape bytes, DEL and C1 codes.
  const size_t mark = p.Output().size();
  p.Send("\x1b[6~");
  ASSERT_TRUE(p.WaitForRowContaining(24, "LBA扇区:1 ")) << p.Row(24);
  ASSERT_TRUE(p.WaitForText(22, 1, " 496")) << p.Row(22);
  EXPECT_EQ(p.Char(22, 54), U'\u2190');  // 1Bh
  EXPECT_EQ(p.Char(22, 69), U'\u2190');
  EXPECT_TRUE(OnlyPrintableAndCsi(std::string_view(p.Output()).substr(mark)));
  p.Send("\x1b[5~");  // back up to the first row: 7Fh, then 80h..8Eh
  ASSERT_TRUE(p.WaitForText(4, 1, "   0")) << p.Row(4);
  EXPECT_EQ(p.Char(4, 54), U'\u2302');
  EXPECT_EQ(p.Char(4, 55), U'\u00C7');  // 80h
  EXPECT_TRUE(OnlyPrintableAndCsi(std::string_view(p.Output()).substr(mark)));
  EXPECT_EQ(p.Text(25, 1, 1), " ");  // the status line was not shifted by a stray code
  EXPECT_NE(p.Row(25).find("总扇区:2048"), std::string::npos) << p.Row(25);

  // The viewer's menu, item 5: the program ends and gives the terminal back.
  ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));
  EXPECT_FALSE(p.AltScreen());
}

}  // namespace

namespace {

// Hex digits typed faster than the program reads them (a paste, one write of the
// terminal): every one acts, in order, and none waits for a key after it.
TEST(ViewerEndToEnd, EveryDigitOfABurstActsInOrder) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o;
  o.directory = dir.path().string();
  o.args = {MakeImage(o.directory)};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:2048")) << p.Row(25);
  ASSERT_NO_FATAL_FAILURE(e2e_steps::OpenViewerAtSectorZero(p));
  p.Send("0123456789abcdef0123456789abcdef01234567");
  // Promptly: well before a second, far longer than the program takes.
  EXPECT_TRUE(p.WaitFor([&] { return p.Text(5, 6, 14) == "01 23 45 67 00"; },
                        std::chrono::milliseconds(1000)))
      << p.Row(4) << "\n"
      << p.Row(5);
  EXPECT_EQ(p.Text(4, 6, 47), "01 23 45 67 89 AB CD EF 01 23 45 67 89 AB CD EF");
  EXPECT_NE(p.Row(3).find(" Offset = 20 "), std::string::npos) << p.Row(3);
}

}  // namespace
