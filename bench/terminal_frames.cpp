// What the terminal host costs: bytes written for the first full frame and for a one-cell
// change, the time to build and present a frame, and the CPU the real program uses on a
// pseudo-terminal while its screen sits idle.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/shell/shell.h"
#include "host/headless/headless_host.h"
#include "host/terminal/renderer.h"
#include "pc/machine.h"
#include "program/program.h"
#include "txthz/glyphs.h"

namespace {

using Clock = std::chrono::steady_clock;

host::terminal::GlyphPairIndex Pairs() {
  host::terminal::GlyphPairIndex pairs;
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) pairs.Add(e.left, e.right, e.character);
  return pairs;
}

void FrameFigures() {
  pc::Machine machine;
  program::Run binding(machine);
  host::headless::HeadlessHost script;  // empty: stops the program at the main screen
  machine.SetHost(&script);
  try {
    app::ProgramMain();
  } catch (const pc::ProgramStopped&) {
  }
  const auto pairs = Pairs();
  for (bool trueColour : {false, true}) {
    host::terminal::Renderer renderer;
    const size_t first =
        renderer
            .Present(host::terminal::BuildFrame(machine, pairs,
                                                trueColour ? host::terminal::ColourMode::TrueColour
                                                           : host::terminal::ColourMode::Indexed))
            .size();
    machine.memory().TextPage()[(12 * 80 + 10) * 2] = 'X';
    const size_t one =
        renderer
            .Present(host::terminal::BuildFrame(machine, pairs,
                                                trueColour ? host::terminal::ColourMode::TrueColour
                                                           : host::terminal::ColourMode::Indexed))
            .size();
    machine.memory().TextPage()[(12 * 80 + 10) * 2] = ' ';
    std::printf("%-10s first full frame %6zu bytes, one cell change %3zu bytes\n",
                trueColour ? "24-bit:" : "16 colour:", first, one);
  }

  // Build and present a frame in which one cell changed, many times.
  host::terminal::Renderer renderer;
  renderer.Present(host::terminal::BuildFrame(machine, pairs, host::terminal::ColourMode::Indexed));
  constexpr int kFrames = 20000;
  size_t bytes = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    machine.memory().TextPage()[(5 * 80 + i % 80) * 2] = static_cast<uint8_t>('A' + i % 26);
    bytes += renderer
                 .Present(host::terminal::BuildFrame(machine, pairs,
                                                     host::terminal::ColourMode::Indexed))
                 .size();
  }
  const double us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFrames;
  std::printf("build and present a frame: %.1f us (%zu bytes written)\n", us, bytes);
}

// CPU time of a process in nanoseconds, from the scheduler's own count.
long long CpuNs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  f >> ns;
  return ns;
}

long long Wakeups(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long long n = -1;
  while (std::getline(f, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n = std::stoll(line.substr(24));
  }
  return n;
}

void Drain(int fd, std::chrono::milliseconds for_) {
  const auto end = Clock::now() + for_;
  char buffer[8192];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(fd, buffer, sizeof buffer) <= 0) return;
  }
}

void IdleFigures(int seconds) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl(HDSECTOR_BINARY, HDSECTOR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  Drain(master, std::chrono::milliseconds(1000));  // start-up and the first frames
  const long long cpu0 = CpuNs(pid);
  const long long wake0 = Wakeups(pid);
  // Keep reading so the program never blocks on output, though it should write nothing.
  Drain(master, std::chrono::seconds(seconds));
  const long long cpu1 = CpuNs(pid);
  const long long wake1 = Wakeups(pid);
  std::printf("idle for %d s: %.3f ms CPU (%.4f%% of one core), %lld wake-ups\n", seconds,
              (cpu1 - cpu0) / 1e6, (cpu1 - cpu0) / 1e7 / seconds, wake1 - wake0);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(master);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  FrameFigures();
  IdleFigures(seconds);
  return 0;
}
