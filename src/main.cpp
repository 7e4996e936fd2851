// hdsector: the command line, the disks, the machine and the terminal host.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/input_check.h"
#include "app/shell.h"
#include "cli/command_line.h"
#include "cli/disk_opening.h"
#include "host/terminal/glyph_map.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/tty.h"
#include "pc/machine.h"
#include "txthz/glyphs.h"

namespace {

host::terminal::GlyphPairIndex ChineseGlyphPairs() {
  host::terminal::GlyphPairIndex pairs;
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) pairs.Add(e.left, e.right, e.character);
  return pairs;
}

bool TrueColourTerminal() {
  const char* c = std::getenv("COLORTERM");
  return c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

int RunOnTerminal(pc::Machine& machine, bool inputCheck) {
  pc::MachineBinding binding(machine);
  int status = 0;
  bool interrupted = false;
  try {
    host::terminal::Tty tty(STDIN_FILENO, STDOUT_FILENO);
    host::terminal::TerminalHost host(tty, ChineseGlyphPairs(), TrueColourTerminal());
    machine.SetHost(&host);
    try {
      if (inputCheck) {
        app::InputCheck();
      } else {
        app::ProgramMain();
      }
      host.Flush(machine);
    } catch (const pc::ProgramStopped& stop) {
      status = stop.exitStatus;
    }
    interrupted = host.Interrupted();
    machine.SetHost(nullptr);
    // On every way out, before the process may end by a signal: written sectors durable.
    machine.SyncDisks();
    tty.Restore();
    // What the program wrote to stderr (handle 2) was kept while the screen was up.
    std::fputs(machine.dosFiles().StderrText().c_str(), stderr);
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
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\nTry 'hdsector --help'.\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(cli::UsageText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("hdsector %s\n", HDSECTOR_VERSION);
    return 0;
  }
  // Disks are opened before anything takes the screen, so a refusal is read in the shell.
  pc::Machine machine;
  const cli::DiskOpening opened = cli::OpenDisks(parsed.options, machine);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  if (!host::terminal::Tty::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    std::fputs("hdsector: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  const int status = RunOnTerminal(machine, parsed.options.inputCheck);
  // Notices of the opening (a disk opened read-only, the demo disk made) are printed once
  // the terminal is back: the full screen would hide them.
  for (const std::string& notice : opened.notices) std::fprintf(stderr, "%s\n", notice.c_str());
  return status;
}
