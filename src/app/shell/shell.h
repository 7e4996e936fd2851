#pragma once
// Start-up, the main screen, the main menu and shutdown.

#include <array>
#include <cstdint>
#include <string_view>

#include "app/labels.h"
#include "txtmode/screen.h"

namespace app {

// A main-menu item 1..5, or -1 for a cancelled menu (-2 and -3 for Left and Right).
using MenuChoice = int16_t;

// The main menu: each item's number as RunMenu hands it back, with its label.
inline constexpr int kShowInfo = 1;
inline constexpr int kViewSector = 2;
inline constexpr int kSaveSectors = 3;
inline constexpr int kSearch = 4;
inline constexpr int kEndProgram = 5;
struct MainMenuItem {
  int choice;
  std::string_view label;
};
inline constexpr std::array<MainMenuItem, 5> kMainMenuItems = {{
    {kShowInfo, labels::kShowInfoItem},
    {kViewSector, labels::kViewSectorItem},
    {kSaveSectors, labels::kSaveSectorsItem},
    {kSearch, labels::kSearchItem},
    {kEndProgram, labels::kEndProgramItem},
}};
static_assert([] {
  for (size_t i = 0; i < kMainMenuItems.size(); ++i) {
    if (kMainMenuItems[i].choice != static_cast<int>(i) + 1) return false;
  }
  return true;
}());

// Runs the program: start-up, the main screen, shutdown; ends the program through DOS.
void ProgramMain();
void DrawMainScreen();
// The control loop: the status line, the " 开始 " button and the pull-down menu; returns
// when the user chooses to end the program.
void MainMenu();
void DrawMainMenu(int top, int left, int width, int height);
// The pull-down main menu over whatever the screen shows, where the main loop and the
// viewer both open it: OpenMainMenu draws it and hands back the rectangle it covers (with
// its shadow), RunMainMenu is RunMenu over its items from the first, CloseMainMenu puts
// the rectangle back.
txtmode::RegionBuffer OpenMainMenu();
int RunMainMenu();
void CloseMainMenu(const txtmode::RegionBuffer& saved);

// Ends the program at once through DOS with the given exit status.
[[noreturn]] void EndProgram(int status);
// The way out: the standard font back, grey on black, the screen cleared, then the end.
[[noreturn]] void ShutDown(int status);

}  // namespace app
