#include <gtest/gtest.h>

#include "host/terminal/tty.h"

namespace {

using host::terminal::kPushKittyFlags;
using host::terminal::kSetupBytes;
using host::terminal::TeardownBytes;

// The exact bytes of set-up and of every form of tear-down: flags popped before the
// alternate screen is left, mouse reports off, the cursor shown and, when the program
// gave it a shape, the terminal's own shape back.
TEST(TerminalTty, SetUpAndTearDownBytes) {
  EXPECT_EQ(kSetupBytes, "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?u\x1b[c");
  EXPECT_EQ(kPushKittyFlags, "\x1b[>27u");
  EXPECT_EQ(TeardownBytes(false, false),
            "\x1b[?2026l\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(TeardownBytes(true, false),
            "\x1b[?2026l\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(TeardownBytes(false, true),
            "\x1b[?2026l\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(TeardownBytes(true, true),
            "\x1b[?2026l\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l");
}

}  // namespace
