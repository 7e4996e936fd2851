// How long a person waits for the sector viewer: the time from a key written to the
// pseudo-terminal to the frame that shows its effect, and the bytes of that frame, for
// Right, a hex digit, PgDn and Enter (the next sector). The real program runs on a
// pseudo-terminal over a real image file; its output is read back through libvterm.
//
//   bench_viewer_latency [keys]    (default 200 of each; xterm-style and kitty-style input)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pty_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::PtyHarness;

// A large frame comes as one synchronised update; a small one as it is.
constexpr std::string_view kBeginFrame = "\x1b[?2026h";
constexpr std::string_view kEndFrame = "\x1b[?2026l";

struct Figures {
  std::vector<double> micros;
  std::vector<double> bytes;
};

// Sectors of varied bytes, so that a new sector redraws the whole grid.
std::string MakeImage(const std::string& directory) {
  const std::string path = directory + "/bench.img";
  std::string bytes(4 * 1024 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  return path;
}

struct Keys {
  std::string right, pgUp, pgDn, enter, down;
  std::string Digit(char c) const { return kitty ? Kitty(c) : std::string(1, c); }
  bool kitty = false;
  static std::string Kitty(char c) {
    const std::string code = std::to_string(static_cast<int>(c));
    return "\x1b[" + code + ";;" + code + "u\x1b[" + code + ";1:3u";
  }
};

Keys KeysFor(bool kitty) {
  if (!kitty) return {"\x1b[C", "\x1b[5~", "\x1b[6~", "\r", "\x1b[B", false};
  return {"\x1b[C\x1b[1;1:3C",    "\x1b[5~\x1b[5;1:3~", "\x1b[6~\x1b[6;1:3~",
          "\x1b[13u\x1b[13;1:3u", "\x1b[B\x1b[1;1:3B",  true};
}

// Sends the key and waits for its effect, then for the end of the frame that shows it.
bool Time(PtyHarness& t, const std::string& key, const std::function<bool()>& shown, Figures& f) {
  t.PaceEnter();  // a person's pace is not the program's latency
  const size_t before = t.Output().size();
  const auto start = Clock::now();
  t.Send(key);
  if (!t.WaitFor(shown)) return false;
  const auto end = Clock::now();
  if (t.Output().find(kBeginFrame, before) != std::string::npos &&
      !t.WaitFor([&] { return t.Output().find(kEndFrame, before) != std::string::npos; })) {
    return false;
  }
  f.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  f.bytes.push_back(static_cast<double>(t.Output().size() - before));
  return true;
}

void Report(const char* mode, const char* key, const Figures& f) {
  std::printf(
      "%-6s %-20s median %6.0f us  p90 %6.0f us  max %6.0f us   frame %4.0f bytes median,"
      " %4.0f min\n",
      mode, key, bench::Percentile(f.micros, 0.5), bench::Percentile(f.micros, 0.9),
      bench::Percentile(f.micros, 1.0), bench::Percentile(f.bytes, 0.5),
      bench::Percentile(f.bytes, 0.0));
}

bool Measure(bool kitty, int n, const std::string& image) {
  PtyHarness::Options o;
  o.kitty = kitty;
  o.args = {image};
  PtyHarness t(o);
  const Keys k = KeysFor(kitty);
  const char* mode = kitty ? "kitty" : "xterm";
  auto reached = [&t](int row, std::string_view text) {
    if (t.WaitForRowContaining(row, text)) return true;
    std::fprintf(stderr, "row %d: %s\n", row, t.Row(row).c_str());
    return false;
  };
  if (!reached(25, "总扇区:")) return false;
  if (kitty && !t.WaitFor([&] { return t.KittyFlags() == 27; })) return false;
  // Item 2, and yes in the dialog: sector 0.
  t.Send(k.enter);
  if (!reached(19, " 查看扇区 ")) return false;
  t.Send(k.down + k.enter);
  if (!reached(9, "要查看的扇区为:")) return false;
  t.Send(k.enter);
  if (!reached(24, "LBA扇区:0 ")) return false;

  auto cursorMoved = [&t](VTermPos was) {
    return [&t, was] {
      const VTermPos now = t.Cursor();
      return now.row != was.row || now.col != was.col;
    };
  };
  Figures right, digit, pgDn, enter;
  for (int i = 0; i < n; ++i) {
    if (!Time(t, k.right, cursorMoved(t.Cursor()), right)) return false;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) {
    if (!Time(t, k.Digit(kDigits[i % 16]), cursorMoved(t.Cursor()), digit)) return false;
  }
  for (int i = 0; i < n; ++i) {
    if (!Time(
            t, k.pgDn, [&] { return t.Text(4, 1, 4) == " 208"; }, pgDn))
      return false;
    t.Send(k.pgUp);
    if (!t.WaitForText(4, 1, "   0")) return false;
  }
  for (int i = 1; i <= n; ++i) {
    const std::string lba = "LBA扇区:" + std::to_string(i) + " ";
    if (!Time(
            t, k.enter, [&] { return t.Row(24).find(lba) != std::string::npos; }, enter)) {
      return false;
    }
  }
  Report(mode, "Right", right);
  Report(mode, "hex digit", digit);
  Report(mode, "PgDn (rows redrawn)", pgDn);
  Report(mode, "Enter (next sector)", enter);
  t.Signal(SIGTERM);
  t.WaitForExit();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::filesystem::path scratch = bench::ScratchDirectory();
  if (scratch.empty()) return 1;
  const std::string image = MakeImage(scratch.string());
  std::printf("key to the frame showing its effect, %d keys each\n", n);
  int status = 0;
  for (const bool kitty : {false, true}) {
    if (!Measure(kitty, n, image)) {
      std::fprintf(stderr, "the viewer did not show a key's effect (%s)\n",
                   kitty ? "kitty" : "xterm");
      status = 1;
      break;
    }
  }
  std::filesystem::remove_all(scratch);
  return status;
}
