#pragma once
// The host for a desktop: the screen's pixels in a window, scaled by a whole factor, with
// real key presses and releases and the mouse. Input goes through the router the terminal
// host uses too, so keystrokes, port 60h and the driver's pointer units are the same there.
// Closing the window ends the program at its next poll, as Ctrl+C does.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/ending.h"
#include "host/input_router.h"
#include "host/pacing.h"
#include "host/pixels/pixel_renderer.h"
#include "host/screen_snapshot.h"
#include "pc/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host::window {

// No display to open a window on, or the window could not be made.
class WindowUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why no window can be opened here, before anything is tried: no desktop is named in the
// environment (DISPLAY, WAYLAND_DISPLAY, or SDL_VIDEODRIVER for a driver asked for by
// name). Empty when there may be one.
std::string DisplayMissing();

class WindowHost : public pc::Host {
 public:
  explicit WindowHost(const std::string& title);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void Poll(pc::Machine& machine, pc::PollKind kind, uint32_t idleStreak) override;
  void Flush(pc::Machine& machine) override;
  // Long work without polls: a frame, and the window's events read. Keys wait for the
  // program's next poll; Ctrl+C, an ending signal and closing the window stop the program
  // here, between two requests.
  void Busy(pc::Machine& machine) override;

  // The signal the process should end by once the window is gone: the one that stopped
  // the program at a poll or busy frame (SIGINT for Ctrl+C), else one of SIGINT, SIGTERM
  // or SIGHUP that came after; 0: none. A second signal ends the process at once.
  int EndingSignal() const;
  // The window was closed.
  bool Closed() const { return closed_; }

 private:
  void Handle(const SDL_Event& event);
  // Stops the program (throws pc::ProgramStopped) for an ending signal or a closed window,
  // the first time only.
  void StopIfAsked();
  // The window's events, taken in; the program stopped if they ask for it.
  void ReadEvents();
  void Take(const InputEvent& event);
  // True when a new frame went to the window.
  bool Present(pc::Machine& machine, uint64_t nowMs, bool force);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  InputRouter router_;
  pixels::Picture picture_;
  ScreenSnapshot shown_;  // what the window shows was drawn from this
  bool shownValid_ = false;
  Ending ending_;
  bool closed_ = false;
  bool x11_ = false;  // the window is left to the process's end (see ~WindowHost)
  IdleWait idleWait_;
  FrameClock frames_;
};

}  // namespace host::window
