#pragma once
// The sector save dialog: main-menu item " 保存扇区 ".

namespace app {

// Chooses one of the three transfers with its count, start and target, runs it and shows
// how it ended.
void SectorSaveDialog();

}  // namespace app
