#pragma once
// Start-up, the main screen's title bar, and shutdown.

namespace app {

// Runs the program: start-up, the main screen, the main menu, shutdown; ends the program
// through DOS.
void ProgramMain();
// The title bar on row 1.
void DrawMainScreen();

// Ends the program at once through DOS with the given exit status.
[[noreturn]] void EndProgram(int status);
// The way out: the standard font back, grey on black, the screen cleared, then the end.
[[noreturn]] void ShutDown(int status);

}  // namespace app
