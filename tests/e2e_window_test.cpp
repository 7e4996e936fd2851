// The program in a desktop window on a real X server (Xvfb): keys pressed and held with
// xdotool, a click, the window's pixels against the renderer's own pictures of the same
// screens, and a clean end when the window is closed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk_fixture.h"
#include "e2e_steps.h"
#include "host/pixels/png_file.h"
#include "program_run.h"
#include "x_display.h"

namespace {

using host::pixels::Picture;
using testing_support::OnPath;
using testing_support::ProgramRun;
using namespace std::chrono_literals;

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "no Xvfb (Debian: xvfb) to run a window on";
    if (!OnPath("xdotool")) GTEST_SKIP() << "no xdotool (Debian: xdotool) to type into it";
    // A screen that fits the picture twice.
    if (!x_.Start(1600, 900)) GTEST_SKIP() << "Xvfb did not start";
    setenv("DISPLAY", x_.name().c_str(), 1);
  }
  // A window program that a failed assertion left running goes with the test.
  void TearDown() override {
    if (running_ > 0) ProgramRun::Wait(running_, 0ms);
  }

  // A 64 MiB image with one partition entry, as the main menu's run in a terminal uses.
  std::string Image() { return e2e_steps::OnePartitionImage(dir_.path().string()); }

  // The renderer's picture of the screen the key list leads to, on the same image.
  Picture Expected(const std::string& image, const std::string& keys) {
    ProgramRun p;
    p.directory = dir_.path().string();
    p.args = {"--screenshot", "expected.png", "--keys", keys, image};
    EXPECT_EQ(p.Run(), 0) << p.Err();
    auto picture = host::pixels::ReadPng(dir_.File("expected.png"));
    EXPECT_TRUE(picture);
    return picture ? *picture : Picture{};
  }

  // Pixels of the window that differ from the picture scaled up by the window's factor.
  size_t Differing(unsigned long w, const Picture& expected) {
    const Picture shot = x_.Capture(w);
    const int scale = shot.width / 720;
    if (scale < 1 || shot.width != 720 * scale || shot.height != 400 * scale) return SIZE_MAX;
    size_t n = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) n += shot.at(x, y) != expected.at(x / scale, y / scale);
    }
    last_ = shot;
    return n;
  }

  // Waits (boundedly) for the window to show the picture.
  ::testing::AssertionResult Shows(unsigned long w, const Picture& expected, const char* what) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    size_t n = SIZE_MAX;
    while (std::chrono::steady_clock::now() < end) {
      n = Differing(w, expected);
      if (n == 0) return ::testing::AssertionSuccess();
      usleep(10000);
    }
    const std::string out = dir_.File(std::string(what) + "-window.png");
    host::pixels::WritePng(out, last_);
    return ::testing::AssertionFailure()
           << what << ": " << n << " pixels differ from the renderer's picture; see " << out;
  }

  ProgramRun WindowProgram(const std::string& image) {
    ProgramRun p;
    p.directory = dir_.path().string();
    p.args = {"--window", image};
    // Under the sanitizers: the desktop libraries (D-Bus, and the X libraries SDL loads and
    // unloads) keep allocations until exit, which are not this program's leaks; every other
    // test checks the program's own code for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    p.environment = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
    return p;
  }

  unsigned long WaitForWindow() {
    unsigned long w = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         w == 0 && std::chrono::steady_clock::now() < end; usleep(10000)) {
      w = x_.FindWindow("hdsector");
    }
    return w;
  }

  // The server takes a moment to drop an ended program's window.
  bool WindowGone() {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         usleep(10000)) {
      if (x_.FindWindow("hdsector") == 0) return true;
    }
    return false;
  }

  void Xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  }

  disk_testing::ScratchDir dir_;
  testing_support::XDisplay x_;
  pid_t running_ = -1;
  Picture last_;
};

TEST_F(WindowEndToEnd, HeldKeysAndButtonsTheInformationScreenAndClosing) {
  const std::string image = Image();
  const Picture start = Expected(image, "");
  const Picture menu = Expected(image, "EnterDown");
  const Picture info = Expected(image, "Enter Click:18,6");
  const Picture leaveHeld = Expected(image, "Enter Click:18,6 EnterDown");
  const Picture back = Expected(image, "Enter Click:18,6 Enter");
  const Picture startHeld = Expected(image, "Enter Click:18,6 Enter Move:25,3 Press");
  const Picture menuAgain = Expected(image, "Enter Click:18,6 Enter Move:25,3 Press Release");

  // The pointer starts outside the window, as in the pictures, which never moved it.
  x_.MovePointer(0, 0);
  // Held keys repeat quickly, so a hold below is long enough to repeat many times.
  x_.SetKeyRepeat(30, 20);

  const ProgramRun program = WindowProgram(image);
  running_ = program.Start();
  const unsigned long w = WaitForWindow();
  ASSERT_NE(w, 0u) << "no window; " << program.Err();
  const int scale = x_.Capture(w).width / 720;
  EXPECT_EQ(scale, 2) << "the largest whole factor that fits 1600x900";
  ASSERT_TRUE(Shows(w, start, "start"));

  const std::string id = std::to_string(w);
  Xdotool("windowfocus --sync " + id);
  // Enter held: the menu opens on the keystroke, as the program reads it.
  Xdotool("keydown Return");
  ASSERT_TRUE(Shows(w, menu, "menu"));
  Xdotool("keyup Return");
  // A click on the first item: the disk information screen, pixel for pixel.
  Xdotool("mousemove --window " + id + " " + std::to_string((5 * 9 + 4) * scale) + " " +
          std::to_string((17 * 16 + 8) * scale) + " click 1");
  ASSERT_TRUE(Shows(w, info, "info"));
  // Enter held on the information screen: its leave button shows pressed until the
  // release reaches port 60h, however often the held key repeats meanwhile.
  Xdotool("keydown Return");
  ASSERT_TRUE(Shows(w, leaveHeld, "held"));
  const auto holdEnd = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < holdEnd) {
    ASSERT_EQ(Differing(w, leaveHeld), 0u) << "the button let go while Enter was held";
  }
  Xdotool("keyup Return");
  ASSERT_TRUE(Shows(w, back, "back"));
  // The left button held on " 开始 ": the button shows pressed; the menu opens on release.
  Xdotool("mousemove --window " + id + " " + std::to_string((2 * 9 + 4) * scale) + " " +
          std::to_string((24 * 16 + 8) * scale) + " mousedown 1");
  ASSERT_TRUE(Shows(w, startHeld, "start-held"));
  Xdotool("mouseup 1");
  ASSERT_TRUE(Shows(w, menuAgain, "menu-again"));

  x_.AskToClose(w);
  EXPECT_EQ(ProgramRun::Wait(std::exchange(running_, -1), 10s), 0) << program.Err();
  EXPECT_EQ(program.Err(), "");
}

TEST_F(WindowEndToEnd, CtrlCAndEndingSignalsEndTheProcessByTheSignal) {
  // A trailing part sector: the opening's notice, which must be printed however the run ends.
  const std::string image = Image();
  ASSERT_EQ(truncate(image.c_str(), 64 * 1024 * 1024 + 100), 0);
  const std::string notice =
      "hdsector: " + image + ": the last 100 bytes are not a whole sector and cannot be reached\n";
  const Picture start = Expected(image, "");
  x_.MovePointer(0, 0);
  struct Case {
    const char* keys;  // typed into the window, or
    int signal;        // sent to the process
    int status;
  };
  const Case cases[] = {{"ctrl+c", 0, 128 + SIGINT},
                        {nullptr, SIGTERM, 128 + SIGTERM},
                        {nullptr, SIGHUP, 128 + SIGHUP}};
  for (const Case& c : cases) {
    const ProgramRun program = WindowProgram(image);
    running_ = program.Start();
    const unsigned long w = WaitForWindow();
    ASSERT_NE(w, 0u) << "no window; " << program.Err();
    ASSERT_TRUE(Shows(w, start, "start"));
    if (c.keys != nullptr) {
      Xdotool("windowfocus --sync " + std::to_string(w));
      Xdotool(std::string("key ") + c.keys);
    } else {
      kill(running_, c.signal);
    }
    EXPECT_EQ(ProgramRun::Wait(std::exchange(running_, -1), 10s), c.status) << program.Err();
    EXPECT_EQ(program.Err(), notice);
    ASSERT_TRUE(WindowGone());
  }
}

}  // namespace
