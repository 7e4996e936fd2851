#pragma once
// Start-up, the main screen's title bar, and shutdown.

#include "app/transfers/rescue.h"
#include "txtmode/labels.h"

namespace app {

// Runs the program: start-up, the main screen, the main menu, shutdown; ends the program
// through DOS. Every screen of the run shows its labels in the language given.
void ProgramMain(txtmode::Language language = txtmode::Language::kChinese);
// --rescue on a terminal: the start-up, the rescue screen, shutdown with the rescue's exit
// status.
void RescueProgram(const RescueJob& job, txtmode::Language language = txtmode::Language::kChinese);
// The title bar on row 1.
void DrawMainScreen();

// Ends the program at once through DOS with the given exit status.
[[noreturn]] void EndProgram(int status);
// The way out: the standard font back, grey on black, the screen cleared, then the end.
[[noreturn]] void ShutDown(int status);

}  // namespace app
