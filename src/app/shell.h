#pragma once
// Start-up, the main screen, the main menu and shutdown.

namespace app {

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
