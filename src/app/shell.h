#pragma once
// Start-up, the main screen and shutdown.

namespace app {

// Runs the program: start-up, the main screen, shutdown; ends the program through DOS.
void ProgramMain();
void DrawMainScreen();
void MainMenu();

}  // namespace app
