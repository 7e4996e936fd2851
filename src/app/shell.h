#pragma once
// Start-up, the main screen, the main menu and shutdown.

#include <cstdint>

namespace app {

// A main-menu item 1..5, or -1 for a cancelled menu (-2 and -3 for Left and Right).
using MenuChoice = int16_t;

// Runs the program: start-up, the main screen, shutdown; ends the program through DOS.
void ProgramMain();
void DrawMainScreen();
// The control loop: the status line, the " 开始 " button and the pull-down menu; returns
// when the user chooses to end the program.
void MainMenu();
void DrawMainMenu(int top, int left, int width, int height);

// Ends the program at once through DOS with the given exit status.
[[noreturn]] void EndProgram(int status);
// The way out: the standard font back, grey on black, the screen cleared, then the end.
[[noreturn]] void ShutDown(int status);

}  // namespace app
