#pragma once
// Steps several end-to-end runs take the same way, on a program in a pseudo-terminal.
// Callers wrap them in ASSERT_NO_FATAL_FAILURE: a step that fails ends the test. And the
// image the main menu's run in a terminal and the window's runs share.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "pty_harness.h"

namespace e2e_steps {

// disk.img in directory, its path: 64 MiB (holes past the first sector) whose first
// partition-table entry holds 65536 sectors from sector 63.
inline std::string OnePartitionImage(const std::string& directory) {
  const std::string path = directory + "/disk.img";
  std::string mbr(512, '\0');
  const uint32_t first = 63, count = 65536;
  mbr[446 + 4] = 0x06;
  std::memcpy(&mbr[446 + 8], &first, 4);
  std::memcpy(&mbr[446 + 12], &count, 4);
  mbr[510] = 0x55;
  mbr[511] = static_cast<char>(0xAA);
  std::ofstream out(path, std::ios::binary);
  out.write(mbr.data(), 512);
  out.seekp(64 * 1024 * 1024 - 1);
  out.put('\0');
  return path;
}

// From the main screen: menu item 2, then yes in the sector dialog without typing.
inline void OpenViewerAtSectorZero(testing_support::PtyHarness& p) {
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(19, " 查看扇区 ")) << p.Row(19);
  p.Send("\x1b[B\r");
  ASSERT_TRUE(p.WaitForRowContaining(9, "要查看的扇区为:")) << p.Row(9);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(24, "LBA扇区:0 ")) << p.Row(24);
}

// The viewer's menu (or the main menu, from the start button), its last item: the
// program ends with status 0.
inline void EndFromTheMenu(testing_support::PtyHarness& p) {
  p.Send("\x1b[<0;4;25M\x1b[<0;4;25m");
  ASSERT_TRUE(p.WaitForRowContaining(22, " 结束程序 ")) << p.Row(22);
  p.Send("\x1b[A\r");
  ASSERT_TRUE(p.WaitForExit());
  ASSERT_TRUE(WIFEXITED(p.Status()));
  EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
}

}  // namespace e2e_steps
