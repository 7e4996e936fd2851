/*
 * Runs a private Xvfb process for window tests and acts on it as an Xlib client. Start forks the
 * server, learns its display number through a pipe and opens the connection that the other
 * operations share, so it must return true before they are called. FindWindow yields the window id
 * that Capture and AskToClose take. Input and close requests are flushed at once, but nothing here
 * waits for the tested program to react.
 */
#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

Display* D(void* d) {
  return static_cast<Display*>(d);
}

// A window can go between finding and reading it; Xlib's default handler would end the
// test process for that.
int IgnoreErrors(Display*, XErrorEvent*) {
  // Returning lets the failed Xlib call come back with zero or null, which FindWindow and Capture
  // check for.
  return 0;
}

}  // namespace

XDisplay::~XDisplay() {
  // Disconnect before stopping the server: Xlib ends the whole process when it finds an open
  // connection broken.
  if (display_ != nullptr) XCloseDisplay(D(display_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

bool XDisplay::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = fork();
  if (server_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    // -displayfd: the server takes a free display and writes its number there.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end of file here instead of
  // a full timeout.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The 10 seconds apply to each byte, not to the whole number. Reading "99" and a newline makes
  // the name ":99".
  while (poll(&p, 1, 10000) == 1) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // The handler is process-wide and stays in place after this object is gone.
  if (display_ != nullptr) XSetErrorHandler(IgnoreErrors);
  return display_ != nullptr;
}

unsigned long XDisplay::FindWindow(const std::string& title) {
  Display* d = D(display_);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
  // Only direct children of the root are searched, and the first match ends the loop.
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) == 0 || name == nullptr) continue;
    XWindowAttributes a;
    if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
      found = children[i];
    }
    XFree(name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

host::pixels::Picture XDisplay::Capture(unsigned long window) {
  XWindowAttributes a;
  if (XGetWindowAttributes(D(display_), window, &a) == 0) return {};
  return Capture(window, 0, 0, a.width, a.height);
}

host::pixels::Picture XDisplay::Capture(unsigned long window, int x0, int y0, int width,
                                        int height) {
  host::pixels::Picture p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  XImage* image = XGetImage(D(display_), window, x0, y0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  // A failed read gives an all-zero picture of the requested size, not an empty one.
  if (image == nullptr) return p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are stored top to bottom: at width 640, x=3, y=2 lands at index 1283.
      p.pixels[static_cast<size_t>(y * width + x)] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return p;
}

void XDisplay::Key(const char* keysym, bool down) {
  Display* d = D(display_);
  // Only a keycode is sent, so a shifted symbol needs Shift pressed by its own call first.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), down ? True : False,
                    CurrentTime);
  XFlush(d);
}

void XDisplay::AskToClose(unsigned long window) {
  Display* d = D(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With no event mask, the server delivers the event to the client that created the window.
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
}

void XDisplay::MovePointer(int x, int y) {
  Display* d = D(display_);
  // With the root as destination, x and y are absolute screen coordinates.
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XFlush(d);
}

void XDisplay::SetKeyRepeat(unsigned delayMs, unsigned intervalMs) {
  Display* d = D(display_);
  XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delayMs, intervalMs);
  XFlush(d);
}

}  // namespace testing_support
