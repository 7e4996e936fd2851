// hdsector: the command line, the disks, the machine and the terminal host.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/input_check.h"
#include "app/shell/shell.h"
#include "cli/command_line.h"
#include "cli/disk_opening.h"
#include "cli/pixel_runs.h"
#include "cli/rescue_run.h"
#include "cli/table_run.h"
#include "cli/undo.h"
#include "host/run_on_host.h"
#include "host/terminal/colour_mode.h"
#include "host/terminal/glyph_map.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/tty.h"
#include "pc/machine.h"
#include "program/program.h"
#include "txthz/glyphs.h"

namespace {

host::terminal::GlyphPairIndex ChineseGlyphPairs() {
  host::terminal::GlyphPairIndex pairs;
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) pairs.Add(e.left, e.right, e.character);
  return pairs;
}

// Why this terminal cannot show the screen, or empty when it can. The program speaks
// xterm's sequences; a terminal that names itself dumb, or none, would show them raw.
std::string TerminalRefusal() {
  if (!host::terminal::Tty::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    return "hdsector: standard input and output must be a terminal";
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return std::string("hdsector: this terminal (TERM=") +
           cli::ShownText(term != nullptr ? term : "") +
           ") cannot show the screen: run it in an xterm-compatible terminal";
  }
  return {};
}

std::string NoticeText(const std::vector<std::string>& notices) {
  std::string text;
  for (const std::string& n : notices) text += n + "\n";
  return text;
}

cli::RunOutcome RunOnTerminal(pc::Machine& machine, const std::function<void()>& program,
                              const std::string& notices) {
  program::Run binding(machine);
  cli::RunOutcome outcome;
  try {
    host::terminal::Tty tty(STDIN_FILENO, STDOUT_FILENO);
    host::terminal::TerminalHost host(
        tty, ChineseGlyphPairs(),
        host::terminal::ColourModeFor(std::getenv("NO_COLOR"), std::getenv("TERM"),
                                      std::getenv("COLORTERM")));
    host.SetLastWords(notices);
    outcome.status = host::RunOnHost(machine, host, program);
    outcome.endingSignal = host.EndingSignal();
    tty.Restore();
    // One that came after the program's last poll still ends the process by it.
    if (outcome.endingSignal == 0) outcome.endingSignal = tty.PendingSignal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hdsector: %s\n", e.what());
    outcome.status = 1;
  }
  return outcome;
}

// Where the undo journals of this run are, and what went wrong with a disk on the way.
void PrintDiskNotices(pc::Machine& machine) {
  for (size_t i = 0; i < machine.DiskCount(); ++i) {
    for (const std::string& notice : machine.Disk(static_cast<int>(i))->ClosingNotices()) {
      std::fprintf(stderr, "hdsector: %s\n", notice.c_str());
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
  const cli::Options& options = parsed.options;
  if (options.list) return cli::RunList(options, stdout, stderr);
  if (!options.writeTable.empty()) return cli::RunWriteTable(options, stdin, stdout, stderr);
  // A rescue shows its screen on a terminal and runs without one anywhere else.
  if (options.rescue && !TerminalRefusal().empty()) {
    const cli::RescueRunOutcome rescued = cli::RunRescueWithoutScreen(options, stdout, stderr);
    if (rescued.endingSignal != 0) {
      signal(rescued.endingSignal, SIG_DFL);
      raise(rescued.endingSignal);
    }
    return rescued.status;
  }
  const bool pixels = !options.screenshot.empty() || options.window;
  if (!options.screenshot.empty()) {
    if (const std::string bad = cli::CheckKeyList(options.keys); !bad.empty()) {
      std::fprintf(stderr, "%s\nTry 'hdsector --help'.\n", bad.c_str());
      return 2;
    }
  }
  // The terminal (or, for a window, a display) is checked first, so that nothing (the demo
  // disk) is made for a run that cannot be shown. Pictures need neither.
  if (!pixels || options.window) {
    const std::string refusal = pixels ? cli::WindowRefusal() : TerminalRefusal();
    if (!refusal.empty()) {
      std::fprintf(stderr, "%s\n", refusal.c_str());
      return 2;
    }
  }
  // The ROM font is read at start; only a run that shows pixels cannot do without it.
  pc::Machine machine;
  if (const std::string noFont = cli::InstallRomFont(machine); !noFont.empty() && pixels) {
    std::fprintf(stderr, "%s\n", noFont.c_str());
    return 1;
  }
  // A picture that cannot be written is refused before any disk is opened or made, and
  // before a key list has written to one.
  if (!options.screenshot.empty()) {
    if (const std::string bad = cli::CheckPicturePath(options.screenshot); !bad.empty()) {
      std::fprintf(stderr, "%s\n", bad.c_str());
      return 1;
    }
  }
  // Disks are opened before anything takes the screen, so a refusal is read in the shell.
  const cli::DiskOpening opened = options.rescue ? cli::OpenRescueDisk(options, machine)
                                                 : cli::OpenDisks(parsed.options, machine);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return options.rescue ? 2 : 1;
  }
  const auto program = [&] {
    if (options.rescue) {
      app::RescueProgram(cli::RescueJobFor(options), options.language);
    } else if (options.inputCheck) {
      app::InputCheck();
    } else {
      app::ProgramMain(options.language);
    }
  };
  // Notices of the opening (a disk opened read-only, the demo disk made) are printed once
  // the screen is gone, on every way out: the full screen would hide them. A signal that
  // ends the process at once has the terminal code print them (and the program's stderr
  // up to its last poll).
  const std::string notices = NoticeText(opened.notices);
  cli::RunOutcome outcome;
  if (pixels) {
    try {
      outcome = options.window ? cli::RunInWindow(machine, program)
                               : cli::RunOutcome{cli::RunScreenshot(machine, options, program), 0};
    } catch (const std::exception& e) {
      // As on the terminal: said, and the written sectors made durable.
      machine.SyncDisks();
      std::fprintf(stderr, "hdsector: %s\n", e.what());
      outcome.status = 1;
    }
  } else {
    outcome = RunOnTerminal(machine, program, notices);
  }
  std::fputs(notices.c_str(), stderr);
  PrintDiskNotices(machine);
  // Then what the program wrote to stderr (handle 2), kept while the screen was up.
  std::fputs(machine.dosFiles().StderrText().c_str(), stderr);
  std::fflush(stderr);
  if (outcome.endingSignal != 0) {
    // Ended by a signal or by Ctrl+C read as a key: the process ends as the signal would
    // have ended it, now that the terminal or the window is gone.
    signal(outcome.endingSignal, SIG_DFL);
    raise(outcome.endingSignal);
  }
  return outcome.status;
}
