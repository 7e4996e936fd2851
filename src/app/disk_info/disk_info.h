#pragma once
// The disk information screen: main-menu item " 查看参数 ".

namespace app {

// The number of disks, the first disk's capacity and geometry and a bar for the first
// partition-table entry, until Enter or " 离开 ".
void ShowDiskInfo();

}  // namespace app
