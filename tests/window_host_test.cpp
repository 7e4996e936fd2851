#include "host/window/window_host.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "pc/machine.h"

namespace {

using host::window::WindowHost;

// SDL's window-less driver: the host's events and signals without a desktop.
class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }
};

void PushCtrlC() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_c;
  e.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&e);
}

void PushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// The program is stopped once, at the poll or busy frame after Ctrl+C, an ending signal
// or the window's close; the requests it makes to finish the work in hand are not stopped
// again, and a signal that comes meanwhile still ends the process, unless Ctrl+C did.
TEST_F(WindowHostTest, StopsTheProgramOnceAndKeepsTheEndingSignal) {
  struct Case {
    const char* name;
    void (*ask)();           // what asks the program to end
    int status;              // the stop's exit status
    bool thenSigterm;        // SIGTERM during the unwinding (a second signal would end the test)
    int ending;              // the signal the process ends by
    bool thenCtrlC = false;  // Ctrl+C again during the unwinding
  };
  const Case cases[] = {
      {"Ctrl+C", PushCtrlC, 128 + SIGINT, true, SIGINT},
      {"SIGHUP", [] { raise(SIGHUP); }, 128 + SIGHUP, false, SIGHUP},
      {"closed", PushQuit, 0, true, SIGTERM},
      {"Ctrl+C twice", PushCtrlC, 128 + SIGINT, false, SIGINT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine machine;
    try {
      WindowHost host("hdsector test");
      EXPECT_EQ(host.EndingSignal(), 0);
      c.ask();
      try {
        host.Busy(machine);
        ADD_FAILURE() << "the program was not stopped";
      } catch (const pc::ProgramStopped& stop) {
        EXPECT_EQ(stop.exitStatus, c.status);
      }
      if (c.thenSigterm) raise(SIGTERM);
      if (c.thenCtrlC) PushCtrlC();
      EXPECT_NO_THROW(host.Busy(machine));
      EXPECT_NO_THROW(host.Poll(machine, pc::PollKind::Keyboard, 0));
      EXPECT_EQ(host.EndingSignal(), c.ending);
    } catch (const host::window::WindowUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
  }
}

// A signal after the program's last poll ends the process by it all the same.
TEST_F(WindowHostTest, SignalAfterTheLastPollIsKept) {
  try {
    WindowHost host("hdsector test");
    raise(SIGTERM);
    EXPECT_EQ(host.EndingSignal(), SIGTERM);
  } catch (const host::window::WindowUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
}

}  // namespace
