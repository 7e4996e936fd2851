// How long a person waits for the main menu: the time from an Enter written to the
// pseudo-terminal to the frame that shows the menu, and the bytes that frame costs.
// The real program runs on a pseudo-terminal; its output is read back through libvterm.
//
//   bench_menu_latency [presses]    (default 200; xterm-style and kitty-style input)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::PtyHarness;

bool MenuShown(const PtyHarness& t) {
  return t.Row(18).find(" 查看参数 ") != std::string::npos;
}

struct Figures {
  std::vector<double> micros;
  std::vector<size_t> bytes;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

bool Measure(bool kitty, int presses, Figures& f) {
  PtyHarness::Options o;
  o.kitty = kitty;
  PtyHarness t(o);
  if (!t.WaitForRowContaining(25, "总扇区:")) return false;
  if (kitty && !t.WaitFor([&] { return t.KittyFlags() == 27; })) return false;
  const std::string enter = kitty ? "\x1b[13u\x1b[13;1:3u" : "\r";
  const std::string esc = kitty ? "\x1b[27u\x1b[27;1:3u" : "\x1b";
  for (int i = 0; i < presses; ++i) {
    t.PaceEnter();  // a person's pace is not the program's latency
    const size_t before = t.Output().size();
    const auto start = Clock::now();
    t.Send(enter);
    if (!t.WaitFor([&] { return MenuShown(t); })) return false;
    const auto shown = Clock::now();
    f.micros.push_back(std::chrono::duration<double, std::micro>(shown - start).count());
    f.bytes.push_back(t.Output().size() - before);
    t.Send(esc);
    if (!t.WaitFor([&] { return !MenuShown(t); })) return false;
  }
  t.Signal(SIGTERM);
  t.WaitForExit();
  return true;
}

void Report(const char* name, const Figures& f) {
  std::vector<double> b(f.bytes.begin(), f.bytes.end());
  std::printf("%-8s median %7.0f us   p90 %7.0f us   max %7.0f us   frame %5.0f bytes (median)\n",
              name, Percentile(f.micros, 0.5), Percentile(f.micros, 0.9), Percentile(f.micros, 1.0),
              Percentile(b, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::printf("Enter to the frame showing the main menu, %d presses each\n", presses);
  for (const bool kitty : {false, true}) {
    Figures f;
    if (!Measure(kitty, presses, f)) {
      std::fprintf(stderr, "the menu did not appear (%s)\n", kitty ? "kitty" : "xterm");
      return 1;
    }
    Report(kitty ? "kitty" : "xterm", f);
  }
  return 0;
}
