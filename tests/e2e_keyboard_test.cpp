// The whole program by keys alone, on a pseudo-terminal that never sends a mouse event, as
// over ssh without mouse reporting: every file and image is checked byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "pty_harness.h"

namespace {

using testing_support::PtyHarness;

constexpr uint32_t kImageSectors = 65536;  // 32 MiB
const std::string kTab = "\t";
const std::string kDown = "\x1b[B";

PtyHarness::Options InScratch(const disk_testing::ScratchDir& dir) {
  PtyHarness::Options o;
  o.directory = dir.path().string();
  // The undo journal goes under the scratch directory's own home.
  o.env = {{"HOME", o.directory.c_str()}, {"XDG_STATE_HOME", nullptr}};
  return o;
}

std::string Tabs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kTab;
  return s;
}

// Menu item 3 from the main screen, by Enter and Down.
void OpenSaveDialog(PtyHarness& p) {
  p.Send("\r" + kDown + kDown + "\r");
  ASSERT_TRUE(p.WaitForRowContaining(4, "扇区保存")) << p.Row(4);
}

// Types into the focused field and waits for its row to show what was typed.
void TypeField(PtyHarness& p, const std::string& keys, int row, const std::string& shown) {
  p.Send(keys + "\r");
  ASSERT_TRUE(p.WaitForRowContaining(row, shown)) << p.Row(row);
}

// Tab to the save button, Enter, the completion line, and Enter to leave.
void SaveAndLeave(PtyHarness& p, int tabs, const std::string& done) {
  p.Send(Tabs(tabs) + "\r");
  ASSERT_TRUE(p.WaitForRowContaining(14, done)) << p.Row(14);
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("扇区保存") == std::string::npos; }))
      << p.Row(4);
}

// From the main screen: the menu, its last item.
void EndFromTheMenu(PtyHarness& p) {
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(22, " 结束程序 ")) << p.Row(22);
  p.Send("\x1b[A\r");
  ASSERT_TRUE(p.WaitForExit());
  ASSERT_TRUE(WIFEXITED(p.Status()));
  EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
}

// Save 100 sectors to a file, copy them elsewhere on the disk, restore the file to a
// third place: the focus starts on the first option; Tab reaches the fields and buttons,
// Space chooses an option, a typed character opens the focused field.
TEST(KeyboardEndToEnd, SaveCopyAndRestoreByKeysAlone) {
  disk_testing::ScratchDir dir;
  PtyHarness::Options o = InScratch(dir);
  const std::string image = dir.File("disk.img");
  disk_testing::WriteFile(image, disk_testing::SectorsBytes(0, kImageSectors));
  o.args = {image};
  PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:65536")) << p.Row(25);

  // Options 1..4, count, start, target, save, leave.
  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p));
  ASSERT_NO_FATAL_FAILURE(TypeField(p, Tabs(4) + "100", 9, " 100 "));
  ASSERT_NO_FATAL_FAILURE(TypeField(p, kTab + "1000", 11, " 1099"));
  ASSERT_NO_FATAL_FAILURE(TypeField(p, kTab + "keys.img", 13, "keys.img "));
  ASSERT_NO_FATAL_FAILURE(SaveAndLeave(p, 1, "扇区保存Ok!!是否要离开? 100 sectors"));
  const std::string saved = disk_testing::SectorsBytes(1000, 100);
  EXPECT_TRUE(disk_testing::ReadFile(dir.File("keys.img")) == saved);

  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p));
  p.Send(kTab + " ");  // sectors to sectors
  ASSERT_TRUE(p.WaitForRowContaining(13, " 1 ")) << p.Row(13);
  ASSERT_NO_FATAL_FAILURE(TypeField(p, Tabs(3) + "100", 9, " 100 "));
  ASSERT_NO_FATAL_FAILURE(TypeField(p, kTab + "1000", 11, " 1099"));
  ASSERT_NO_FATAL_FAILURE(TypeField(p, kTab + "5000", 13, ":5000 "));
  ASSERT_NO_FATAL_FAILURE(SaveAndLeave(p, 1, "100 sectors"));

  ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(p));
  p.Send(Tabs(2) + " ");  // file to sectors
  ASSERT_TRUE(p.WaitForRowContaining(13, "Hdboot.dat")) << p.Row(13);
  ASSERT_NO_FATAL_FAILURE(TypeField(p, Tabs(3) + "20000", 10, " 20000 "));
  // The end follows the file: its last sector from the start.
  ASSERT_NO_FATAL_FAILURE(TypeField(p, kTab + "keys.img", 11, " 20099"));
  ASSERT_NO_FATAL_FAILURE(SaveAndLeave(p, 1, "100 sectors"));

  ASSERT_NO_FATAL_FAILURE(EndFromTheMenu(p));
  std::string expected = disk_testing::SectorsBytes(0, kImageSectors);
  expected.replace(5000 * 512, saved.size(), saved);
  expected.replace(20000 * 512, saved.size(), saved);
  EXPECT_TRUE(disk_testing::ReadFile(image) == expected);
  EXPECT_TRUE(disk_testing::ReadFile(dir.File("keys.img")) == saved);
}

// A key as xterm sends it (legacy bytes), or as kitty does with its flags pushed: an
// event for the press and one for the release, text keys included.
struct Keys {
  bool kitty;
  std::string Enter() const { return kitty ? "\x1b[13u\x1b[13;1:3u" : "\r"; }
  std::string Arrow(char final) const {
    const std::string press = std::string("\x1b[") + final;
    return kitty ? press + "\x1b[1;1:3" + final : press;
  }
  std::string Down() const { return Arrow('B'); }
  std::string Up() const { return Arrow('A'); }
  std::string Left() const { return Arrow('D'); }
  // A capital letter: Shift and the letter's key, with its text.
  std::string Capital(char c) const {
    if (!kitty) return std::string(1, c);
    const std::string key = std::to_string(c - 'A' + 'a');
    return "\x1b[" + key + ";2;" + std::to_string(int{c}) + "u\x1b[" + key + ";2:3u";
  }
  std::string F2() const { return kitty ? "\x1b[Q\x1b[1;1:3Q" : "\x1bOQ"; }
  std::string F10() const { return kitty ? "\x1b[21~\x1b[21;1:3~" : "\x1b[21~"; }
};

// Search the demo disk and open its first volume, change a byte and save it with a yes
// (Left from the question's starting 否), change another and answer the question's 否 by
// Enter: only the first change reaches the disk. F10 opens the viewer's menu to end. As
// xterm and as kitty send the keys.
TEST(KeyboardEndToEnd, SearchOpenEditAndSaveByKeysAlone) {
  for (const bool kitty : {false, true}) {
    SCOPED_TRACE(kitty ? "kitty" : "xterm");
    const Keys k{kitty};
    disk_testing::ScratchDir dir;
    PtyHarness::Options o = InScratch(dir);
    o.kitty = kitty;
    PtyHarness p(o);
    ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:262144")) << p.Row(25);
    ASSERT_TRUE(p.WaitFor([&] { return p.KittyFlags() == (kitty ? 27 : 0); }));
    const std::string demo = dir.File(cli::kDemoDiskName);
    std::string expected = disk_testing::ReadFile(demo);
    ASSERT_EQ(expected.size(), cli::kDemoDiskSectors * 512);

    p.Send(k.Enter() + k.Down() + k.Down() + k.Down() + k.Enter());
    ASSERT_TRUE(p.WaitForRowContaining(7, "查找分区")) << p.Row(7);
    p.Send(k.Enter());  // the focus is on the start button
    ASSERT_TRUE(p.WaitForRowContaining(19, "by the quick pass")) << p.Row(19);
    p.Send("f");  // the full scan
    ASSERT_TRUE(p.WaitForRowContaining(19, "candidates in 262144 sectors")) << p.Row(19);
    p.Send(k.Down() + k.Enter());  // the table's first volume
    const std::string at = "LBA扇区:" + std::to_string(cli::kDemoFatStart) + " ";
    ASSERT_TRUE(p.WaitForRowContaining(24, at)) << p.Row(24);
    const size_t byte0 = size_t{cli::kDemoFatStart} * 512;
    EXPECT_EQ(static_cast<uint8_t>(expected[byte0]), 0xEB);

    // A over the high digit of byte 0, F2, Left to 是, Enter.
    const std::string question = "是否要保存扇区?";
    p.Send(k.Capital('A'));
    ASSERT_TRUE(p.WaitForText(4, 6, "AB")) << p.Row(4);
    p.Send(k.F2());
    ASSERT_TRUE(p.WaitForRowContaining(9, question)) << p.Row(9);
    p.Send(k.Left() + k.Enter());
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(9).find(question) == std::string::npos; }));
    expected[byte0] = static_cast<char>(0xAB);
    ASSERT_TRUE(p.WaitFor([&] { return disk_testing::ReadFile(demo) == expected; }));

    // C over the low digit, F2, Enter on the starting 否: nothing written.
    p.Send(k.Capital('C'));
    ASSERT_TRUE(p.WaitForText(4, 6, "AC")) << p.Row(4);
    p.Send(k.F2());
    ASSERT_TRUE(p.WaitForRowContaining(9, question)) << p.Row(9);
    p.Send(k.Enter());
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(9).find(question) == std::string::npos; }));

    p.Send(k.F10());
    ASSERT_TRUE(p.WaitForRowContaining(22, " 结束程序 ")) << p.Row(22);
    p.Send(k.Up() + k.Enter());
    ASSERT_TRUE(p.WaitForExit());
    ASSERT_TRUE(WIFEXITED(p.Status()));
    EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
    EXPECT_TRUE(disk_testing::ReadFile(demo) == expected);
  }
}

}  // namespace
