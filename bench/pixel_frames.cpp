// The cost of pixels: the time to render one frame of the text screen to a 720x400 picture
// and to write it as PNG; and the desktop window's latency, from an Enter pressed on the
// X server to the window's frame that shows the main menu (the real program in a window on
// an Xvfb of our own, keys through XTest, pixels read back with XGetImage).
//
//   bench_pixel_frames [presses]    (default 200)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "bench_support.h"
#include "fixture.h"
#include "host/headless/headless_host.h"
#include "host/headless/key_list.h"
#include "host/pixels/pixel_renderer.h"
#include "host/pixels/png_file.h"
#include "host/pixels/rom_font_file.h"
#include "program/program.h"
#include "program_run.h"
#include "sparse_disk.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A machine showing the screen that the key list leads to.
void ShowScreen(pc::Machine& machine, const std::string& keys) {
  program::Run binding(machine);
  host::headless::HeadlessHost host;
  host::headless::AddKeyList(host, keys);
  machine.SetHost(&host);
  try {
    app::ProgramMain();
  } catch (const pc::ProgramStopped&) {
  }
  machine.SetHost(nullptr);
}

bool RenderFigures() {
  const host::pixels::RomFontFile font = host::pixels::FindRomFont();
  if (!font.font) {
    std::fprintf(stderr, "%s\n", font.error.c_str());
    return false;
  }
  for (const char* keys : {"", "Enter Enter"}) {
    pc::Machine machine;
    machine.video().SetRomFont(font.font);
    machine.AttachDisk(std::make_unique<testing_support::SparseDisk>(
        8388608, storage::DiskGeometry{522, 255, 63}));
    ShowScreen(machine, keys);
    host::pixels::Picture p;
    constexpr int kFrames = 3000;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) host::pixels::RenderScreen(machine, p);
    const double render = Micros(Clock::now() - start) / kFrames;
    const std::filesystem::path scratch = bench::ScratchDirectory("bench-pixels");
    if (scratch.empty()) return false;
    const std::string path = (scratch / "frame.png").string();
    constexpr int kPngs = 100;
    const auto pngStart = Clock::now();
    for (int i = 0; i < kPngs; ++i) host::pixels::WritePng(path, p);
    const double png = Micros(Clock::now() - pngStart) / kPngs;
    std::filesystem::remove_all(scratch);
    std::printf("%-22s render %6.1f us/frame   PNG write %7.1f us\n",
                *keys ? "information screen:" : "start screen:", render, png);
  }
  return true;
}

// On a screen of width x height, which sets the window's whole scale factor.
bool WindowLatency(int presses, int width, int height) {
  testing_support::XDisplay x;
  if (!x.Start(width, height)) {
    std::printf("window latency: skipped (no Xvfb)\n");
    return true;
  }
  setenv("DISPLAY", x.name().c_str(), 1);
  const std::filesystem::path dir = bench::ScratchDirectory("bench-window");
  if (dir.empty()) return false;
  testing_support::ProgramRun program;
  program.directory = dir.string();
  program.args = {"--window"};  // the demo disk, made in dir
  x.MovePointer(0, 0);
  const pid_t pid = program.Start();
  unsigned long w = 0;
  for (auto end = Clock::now() + 20s; w == 0 && Clock::now() < end; usleep(10000)) {
    w = x.FindWindow("hdsector");
  }
  if (w == 0) {
    std::fprintf(stderr, "no window: %s\n", program.Err().c_str());
    return false;
  }
  const int scale = x.Capture(w).width / host::pixels::kWidth;
  // One cell of the menu's first item (row 18, column 4): the desktop's until the menu opens.
  auto cell = [&] { return x.Capture(w, 3 * 9 * scale, 17 * 16 * scale, 9 * scale, 16 * scale); };
  usleep(300000);  // the first frame
  const host::pixels::Picture closed = cell();
  std::vector<double> micros;
  for (int i = 0; i < presses; ++i) {
    const auto start = Clock::now();
    x.Key("Return", true);
    bool shown = false;
    for (auto end = start + 5s; !shown && Clock::now() < end;) shown = cell() != closed;
    const auto at = Clock::now();
    x.Key("Return", false);
    if (!shown) {
      std::fprintf(stderr, "the menu did not appear\n");
      return false;
    }
    micros.push_back(Micros(at - start));
    x.Key("Escape", true);
    x.Key("Escape", false);
    for (auto end = Clock::now() + 5s; Clock::now() < end && cell() != closed;) {
    }
  }
  x.AskToClose(w);
  const auto status = testing_support::ProgramRun::Wait(pid, 10s);
  std::filesystem::remove_all(dir);
  std::printf(
      "window, Enter to menu:  median %6.0f us   p90 %6.0f us   max %6.0f us   (%d presses, "
      "scale %d)\n",
      bench::Percentile(micros, 0.5), bench::Percentile(micros, 0.9),
      bench::Percentile(micros, 1.0), presses, scale);
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  if (!RenderFigures()) return 1;
  // Xvfb has no GPU: SDL's renderer draws through Mesa's software OpenGL, so a frame's cost
  // grows with the window's pixels.
  return WindowLatency(presses, 1024, 768) && WindowLatency(presses, 1600, 900) ? 0 : 1;
}
