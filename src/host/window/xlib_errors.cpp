#include "host/window/xlib_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace host::window {

namespace {

XErrorHandler gPrevious = nullptr;

// SDL wakes its own wait for events by sending a message to the window over a second
// connection to the server. The server may take that message after the window's removal,
// which came over the first, and answer BadWindow; Xlib's default handler would then end
// the program with status 1 as it closes, after a clean run.
int IgnoreLateWakeup(Display* display, XErrorEvent* e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
  return gPrevious != nullptr ? gPrevious(display, e) : 0;
}

}  // namespace

void IgnoreLateWakeups() {
  const XErrorHandler previous = XSetErrorHandler(IgnoreLateWakeup);
  if (previous != IgnoreLateWakeup) gPrevious = previous;
}

void RestoreXlibErrors() {
  XSetErrorHandler(gPrevious);
  gPrevious = nullptr;
}

}  // namespace host::window
