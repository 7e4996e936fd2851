// hdsector: the command line, the machine and the host.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "host/terminal/glyph_map.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/tty.h"
#include "mouse/mouse.h"
#include "pc/machine.h"
#include "txthz/glyphs.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace {

// ---- Command line ---------------------------------------------------------------------

struct CommandLine {
  bool run = true;  // false: exitStatus is the answer, already printed
  int exitStatus = 0;
  bool inputCheck = false;
};

constexpr const char* kUsage =
    "usage: hdsector [--help] [--version] [--input-check]\n"
    "\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "  --input-check  show the keys, port 60h and mouse as the program sees them;\n"
    "                 Esc leaves\n";

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      std::printf("hdsector %s\n", HDSECTOR_VERSION);
      return {false, 0, false};
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return {false, 0, false};
    }
    if (arg == "--input-check") {
      c.inputCheck = true;
      continue;
    }
    std::fprintf(stderr, "hdsector: unknown argument '%s'\n%s", argv[i], kUsage);
    return {false, 2, false};
  }
  return c;
}

// ---- Input check: what the PC sees of the keyboard and mouse ----------------------------

void ShowLine(int row, const std::string& text) {
  std::string line = text;
  line.resize(txtmode::kColumns, ' ');
  txtmode::PrintAt(row, 1, line, 0x17);
}

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
  return b;
}

void InputCheck() {
  txtmode::ToolkitInit();
  mouse::MouseReset();
  mouse::MouseShow();
  std::string title = " hdsector input check: Esc leaves";
  title.resize(txtmode::kColumns, ' ');
  txtmode::PrintAt(1, 1, title, 0x70);
  unsigned keys = 0;
  std::string lastKey = "none";
  unsigned presses = 0, releases = 0;
  int releaseX = -1, releaseY = -1;
  for (;;) {
    const std::string key = txtmode::ReadKeyNoWait();
    if (key.size() == 1 && key[0] == txtmode::kEsc) return;
    if (!key.empty()) {
      ++keys;
      lastKey = std::to_string(static_cast<uint8_t>(key[0]));
      if (key.size() == 2) lastKey += "," + std::to_string(static_cast<uint8_t>(key[1]));
    }
    const uint8_t port = txtmode::ReadKeyboardPort();
    uint16_t ax = 3, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    const uint16_t buttons = bx, x = cx, y = dx;
    ax = 5, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    presses += bx;
    ax = 6, bx = 0, cx = 0, dx = 0;
    mouse::MouseCall(ax, bx, cx, dx);
    if (bx != 0) {
      releases += bx;
      releaseX = static_cast<int16_t>(cx);
      releaseY = static_cast<int16_t>(dx);
    }
    ShowLine(3, " keys read " + std::to_string(keys) + ", last key " + lastKey);
    ShowLine(4, " port 60h " + Hex2(port));
    ShowLine(5, " pointer x " + std::to_string(x) + " y " + std::to_string(y) + " buttons " +
                    std::to_string(buttons));
    ShowLine(6, " left presses " + std::to_string(presses) + " releases " +
                    std::to_string(releases) + " last release x " + std::to_string(releaseX) +
                    " y " + std::to_string(releaseY));
  }
}

// ---- Running on the terminal ------------------------------------------------------------

host::terminal::GlyphPairIndex ChineseGlyphPairs() {
  host::terminal::GlyphPairIndex pairs;
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) pairs.Add(e.left, e.right, e.character);
  return pairs;
}

bool TrueColourTerminal() {
  const char* c = std::getenv("COLORTERM");
  return c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

int RunOnTerminal(const CommandLine& commandLine) {
  pc::Machine machine;
  pc::MachineBinding binding(machine);
  int status = 0;
  bool interrupted = false;
  try {
    host::terminal::Tty tty(STDIN_FILENO, STDOUT_FILENO);
    host::terminal::TerminalHost host(tty, ChineseGlyphPairs(), TrueColourTerminal());
    machine.SetHost(&host);
    try {
      if (commandLine.inputCheck) {
        InputCheck();
      } else {
        app::ProgramMain();
      }
      host.Flush(machine);
    } catch (const pc::ProgramStopped& stop) {
      status = stop.exitStatus;
    }
    interrupted = host.Interrupted();
    machine.SetHost(nullptr);
    tty.Restore();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hdsector: %s\n", e.what());
    return 1;
  }
  if (interrupted) {
    // Ctrl+C read as a key ends the process as the signal would have.
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine commandLine = ReadCommandLine(argc, argv);
  if (!commandLine.run) return commandLine.exitStatus;
  if (!host::terminal::Tty::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    std::fputs("hdsector: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  return RunOnTerminal(commandLine);
}
