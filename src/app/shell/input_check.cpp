/*
 * Polls keyboard and mouse in an endless loop and redraws four status rows on each pass, until
 * Esc. Key, press and release counts are kept across passes, while the port byte, pointer and
 * buttons are read afresh. No step waits for input, so the rows stay live while no key is pressed.
 */
#include "app/shell/input_check.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace app {

namespace {

constexpr int kLineAttribute = 0x17;  // the desktop's
constexpr int kTitleAttribute = 0x70;

void ShowLine(int row, const std::string& text) {
  std::string line = text;
  // Padding to the full width wipes what a longer earlier text left in the row.
  line.resize(txtmode::kColumns, ' ');
  txtmode::PrintAt(row, 1, line, kLineAttribute);
}

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
  return b;
}

}  // namespace

void InputCheck() {
  txtmode::ToolkitInit();
  mouse::MouseReset();
  mouse::MouseShow();
  std::string title = " hdsector input check: Esc leaves";
  title.resize(txtmode::kColumns, ' ');
  txtmode::PrintAt(1, 1, title, kTitleAttribute);
  unsigned keys = 0;
  std::string lastKey = "none";
  unsigned presses = 0, releases = 0;
  int releaseX = -1, releaseY = -1;
  for (;;) {
    const std::string key = txtmode::ReadKeyNoWait();
    if (key.size() == 1 && key[0] == txtmode::kEsc) return;
    if (!key.empty()) {
      ++keys;
      // The cast keeps bytes above 127 positive: E0h shows as 224, not -32.
      lastKey = std::to_string(static_cast<uint8_t>(key[0]));
      // Two appends: GCC 12 at -O3 misreads "," + to_string(...) as an overlapping copy.
      if (key.size() == 2) lastKey.append(",").append(std::to_string(static_cast<uint8_t>(key[1])));
    }
    const uint8_t port = txtmode::ReadKeyboardPort();
    uint16_t ax = 3, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    const uint16_t buttons = bx, x = cx, y = dx;
    // Function 5 with BX 0 asks for left-button presses since the last such call, hence the
    // running sum.
    ax = 5, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    presses += bx;
    ax = 6, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    // The position is taken only with a new release, so the last one stays shown; -1 means none
    // yet.
    if (bx != 0) {
      releases += bx;
      releaseX = static_cast<int16_t>(cx);
      releaseY = static_cast<int16_t>(dx);
    }
    ShowLine(3, " keys read " + std::to_string(keys) + ", last key " + lastKey);
    ShowLine(4, " port 60h " + Hex2(port));
    ShowLine(5, " pointer x " + std::to_string(x) + " y " + std::to_string(y) + " buttons " +
                    std::to_string(buttons));
    ShowLine(6, " left presses " + std::to_string(presses) + " releases " +
                    std::to_string(releases) + " last release x " + std::to_string(releaseX) +
                    " y " + std::to_string(releaseY));
  }
}

}  // namespace app
