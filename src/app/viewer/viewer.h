#pragma once
// The sector viewer and editor: main-menu item " 查看扇区 ". It reads a sector, shows it in
// the grid, and carries out what the grid asks for: stepping by LBA or CHS unit, typed
// sectors, heads and cylinders, decimal or hexadecimal, saving after a yes.

#include <cstdint>

#include "app/shell/main_menu.h"

namespace app {

// Opens the viewer on sector (rounded to a whole sector; not changed) and runs it until
// the user picks another main-menu item in its pull-down menu: returns that item, 1, 3,
// 4 or 5, which the main loop dispatches without showing its own menu. A sector outside
// the disk is refused with a notice, and then the result is kMenuCancelled (-1).
MenuChoice SectorViewer(double& sector);

}  // namespace app
