#pragma once
// An X server of the tests' own (Xvfb on a free display) and what the window tests do on
// it through Xlib: find a window by name, read its pixels, ask it to close. Kept apart from
// the tests because Xlib's macros clash with GoogleTest's names.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "host/pixels/pixel_renderer.h"

namespace testing_support {

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Starts Xvfb with one screen of width x height and connects; false when it cannot.
  bool Start(int width, int height);
  const std::string& name() const { return name_; }

  // A mapped top-level window of that title, or 0.
  unsigned long FindWindow(const std::string& title);
  // The window's pixels, 0x00RRGGBB: all of them, or a rectangle.
  host::pixels::Picture Capture(unsigned long window);
  host::pixels::Picture Capture(unsigned long window, int x, int y, int width, int height);
  // A key (by its X keysym name, "Return") pressed or released as the keyboard does it.
  void Key(const char* keysym, bool down);
  // What a window manager sends when the user closes the window.
  void AskToClose(unsigned long window);
  void MovePointer(int x, int y);
  // Held keys repeat after delayMs, then every intervalMs.
  void SetKeyRepeat(unsigned delayMs, unsigned intervalMs);

 private:
  pid_t server_ = -1;
  void* display_ = nullptr;
  std::string name_;
};

}  // namespace testing_support
