/*
 * Runs a menu over rows already on the page by moving a highlight bar, and returns the choice as a
 * number. Each pass of the loop takes one key, then checks the pointer against every row, and only
 * then acts on the key. Keyboard and mouse share one current row, so arrows go on from where the
 * pointer last was.
 */
#include "txtmode/menu.h"

#include <cstdint>
#include <string>

#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/key_help.h"
#include "txtmode/screen.h"

namespace txtmode {

namespace {

constexpr int kHighlighted = 0x0F;
constexpr int kNormal = 0x7C;

}  // namespace

// Only attributes change, so the caller's item text stays as drawn.
void HighlightRow(int row, int column, int width, int on) {
  FillAttribute(row, column, width, 1, on == kHighlightOn ? kHighlighted : kNormal);
}

int RunMenu(int row, int column, int width, int count, int initialItem,
            std::span<const std::string_view> help) {
  SetTextCursor({.visible = false});
  // Zero-based from here on, while results are one-based. The bar is drawn before any range check,
  // so initialItem must lie in 1..count.
  int cur = initialItem - 1;
  HighlightRow(row + cur, column, width, kHighlightOn);
  mouse::MouseShow();

  const mouse::MouseRect menu = mouse::CellsRect(row, column, width, count);
  for (;;) {
    // The key is taken before the mouse is looked at; one typed while the pointer rests
    // on an item waits in the buffer until the pointer leaves it.
    const std::string k = ReadKeyNoWait();
    int16_t x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
      if (mouse::MouseButtonsAre(1) && !mouse::MouseInRect(menu)) {
        HighlightRow(row + cur, column, width, kHighlightOff);
        return kMenuCancelled;
      }
      const mouse::MouseRect item = mouse::CellsRect(row + i, column, width, 1);
      if (!mouse::MouseInRect(item)) continue;
      mouse::MouseHide();
      HighlightRow(row + cur, column, width, kHighlightOff);
      cur = i;
      HighlightRow(row + i, column, width, kHighlightOn);
      mouse::MouseShow();
      // Holds the loop while the pointer stays on this row. Leaving it removes the bar but keeps
      // cur, so the next arrow key starts from here.
      for (;;) {
        if (!mouse::MouseInRect(item)) {
          HighlightRow(row + cur, column, width, kHighlightOff);
          break;
        }
        if (mouse::MouseReleased(1, x, y)) {
          mouse::MouseShow();
          return mouse::PointInRect(x, y, menu) ? cur + 1 : kMenuCancelled;
        }
      }
    }
    if (mouse::MouseReleased(1, x, y) && !mouse::PointInRect(x, y, menu)) return kMenuCancelled;
    if (k.empty()) continue;
    if (k == kKeyF1 && !help.empty()) {
      ShowKeyHelp(help);
      continue;
    }

    // The bar comes off before the key acts, so Esc, Left and Right leave a plain row; Enter puts
    // it back.
    HighlightRow(row + cur, column, width, kHighlightOff);
    if (k.size() == 1 && k[0] == kEsc) return kMenuCancelled;
    if (k.size() == 1 && k[0] == kEnter) {
      HighlightRow(row + cur, column, width, kHighlightOn);
      WaitForEnterReleased();
      return cur + 1;
    }
    if (k == kKeyRight) return kMenuRight;
    if (k == kKeyLeft) return kMenuLeft;
    if (k == kKeyDown) ++cur;
    if (k == kKeyUp) --cur;
    // Wraps at both ends: with five items, Down from 4 gives 5 and becomes 0, and Up from 0 gives
    // -1 and becomes 4.
    if (cur < 0) cur = count - 1;
    if (cur > count - 1) cur = 0;
    HighlightRow(row + cur, column, width, kHighlightOn);
    mouse::MouseShow();
  }
}

}  // namespace txtmode
