#pragma once
// The main menu: the status line, the " 开始 " button and the pull-down menu whose items
// each run a screen; the viewer opens the same pull-down menu over its own screen.

#include <cstdint>

#include "txtmode/saved_screen.h"

namespace app {

// A main-menu item 1..5, or -1 for a cancelled menu (-2 and -3 for Left and Right). A
// screen run from the menu hands back one of these: an item to run next without showing
// the menu, or kMenuCancelled to wait for the button again.
using MenuChoice = int16_t;
inline constexpr MenuChoice kShowInfo = 1;
inline constexpr MenuChoice kViewSector = 2;
inline constexpr MenuChoice kSaveSectors = 3;
inline constexpr MenuChoice kSearch = 4;
inline constexpr MenuChoice kEndProgram = 5;

// The control loop; returns when the user chooses to end the program.
void MainMenu();
void DrawMainMenu(int top, int left, int width, int height);
// The pull-down menu over whatever the screen shows: OpenMainMenu draws it and hands back
// the screen under it (with its shadow), RunMainMenu is RunMenu over its items from the
// first.
txtmode::SavedScreen OpenMainMenu();
MenuChoice RunMainMenu();

}  // namespace app
