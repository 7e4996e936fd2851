#pragma once
// The runs that show pixels instead of terminal cells: a picture of the screen after a key
// list, on the headless host, and the program in a desktop window.

#include <functional>
#include <string>

#include "cli/command_line.h"
#include "pc/machine.h"

namespace cli {

// Gives the machine the ROM font's bitmaps when a font file is found. The result is the
// error to show when pixels are asked for and there is none; empty when installed.
std::string InstallRomFont(pc::Machine& machine);

// Empty when the key list is understood, else a message naming the word that is not.
std::string CheckKeyList(const std::string& keys);

// Empty when the picture can be written where it was asked for (checked by making the
// file, which is removed again if it was not there), else the message to show.
std::string CheckPicturePath(const std::string& path);

// How a run ended. The caller prints what the user must read (the program's stderr among
// it), then ends the process by endingSignal when there is one.
struct RunOutcome {
  int status = 0;
  int endingSignal = 0;
};

// Runs program on the headless host with the key list, then writes the screen as a PNG
// file. Returns the exit status.
int RunScreenshot(pc::Machine& machine, const Options& options,
                  const std::function<void()>& program);

// Runs program in a window; status 2 when no window can be opened. Ctrl+C in the window,
// SIGINT, SIGTERM and SIGHUP stop the program at its next poll, and the process is to end
// by that signal (SIGINT for Ctrl+C); closing the window ends it with 0.
RunOutcome RunInWindow(pc::Machine& machine, const std::function<void()>& program);

// The message for a window run that cannot have a display at all, to be refused before
// anything (the demo disk) is made; empty when a window may open.
std::string WindowRefusal();

}  // namespace cli
