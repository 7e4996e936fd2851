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
#include "cli/undo.h"
#include "host/terminal/glyph_map.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/tty.h"
#include "pc/disk_journal.h"
#include "pc/disk_nbd.h"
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

// Where the undo journals of this run are, and what went wrong with a disk on the way.
void PrintDiskNotices(pc::Machine& machine) {
  for (size_t i = 0; i < machine.DiskCount(); ++i) {
    pc::DiskDevice* disk = machine.Disk(static_cast<int>(i));
    if (auto* journal = dynamic_cast<pc::JournalDisk*>(disk)) {
      if (!journal->JournalPath().empty()) {
        std::fprintf(stderr, "hdsector: the old sectors of %s are in the undo journal %s\n",
                     journal->Name().c_str(), journal->JournalPath().c_str());
      }
      if (!journal->Failure().empty()) {
        std::fprintf(stderr, "hdsector: %s: %s; the write was not made\n", journal->Name().c_str(),
                     journal->Failure().c_str());
      }
      disk = &journal->inner();
    }
    if (auto* nbd = dynamic_cast<pc::NbdDisk*>(disk); nbd != nullptr && !nbd->Lost().empty()) {
      std::fprintf(stderr, "hdsector: %s: %s\n", nbd->Name().c_str(), nbd->Lost().c_str());
    }
  }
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
  if (!parsed.options.undoJournal.empty()) {
    return cli::RunUndo(parsed.options, stdin, stdout, stderr);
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
  PrintDiskNotices(machine);
  return status;
}
