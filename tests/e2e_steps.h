#pragma once
// Steps several end-to-end runs take the same way, on a program in a pseudo-terminal.
// Callers wrap them in ASSERT_NO_FATAL_FAILURE: a step that fails ends the test.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "pty_harness.h"

namespace e2e_steps {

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
