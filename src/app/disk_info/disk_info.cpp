// The disk information screen: the number of disks, the first disk's capacity and
// geometry, and a bar for the first partition-table entry.

#include "app/disk_info/disk_info.h"

#include <algorithm>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "app/shell/shell.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 4, kLeft = 18, kWidth = 45, kHeight = 20;
constexpr double kSectorsPerGigabyte = 2097152.0;  // 2^21 sectors of 512 bytes
constexpr int kBarScale = kWidth - 4;              // 41 cells
constexpr int kBarMinimum = 5;
constexpr int kButtonRow = 22, kButtonColumn = 36;

// The capacity in gigabytes, cut to five characters (".4768" for under one gigabyte).
std::string CapacityText(double total) {
  return NumberTextNoBlank(total / kSectorsPerGigabyte, Precision::Double).substr(0, 5);
}

// The entry's size in gigabytes cut (not rounded) to two decimals, with its leading blank.
std::string PartitionSizeText(float sectors) {
  const double hundredths = Floor(static_cast<double>(sectors) * 100.0 / kSectorsPerGigabyte);
  return NumberText(hundredths / 100.0, Precision::Double);
}

// The bar's width in cells: the entry's share of the disk on a scale of 41 cells, at least
// the minimum when it would be under 3 cells. A disk of 0 sectors has no share, and an
// entry claiming more than the disk does not run the bar off the window.
int BarWidth(float sectors, double total) {
  if (total == 0.0) return kBarMinimum;
  const int percent = RoundToInt16(static_cast<double>(sectors) * 100.0 / total);
  int n = static_cast<int>(Floor(static_cast<double>(percent) * kBarScale / 100.0));
  if (n < 3) n = kBarMinimum;
  return std::min(n, kBarScale);
}

void WaitForLeave() {
  for (;;) {
    ReadKeyNoWait();
    if (ButtonClicked(kButtonRow, kButtonColumn, labels::kLeaveButton, kButtonKindRaised)) return;
    if (ReadKeyboardPort() == kPortEnterPressed) {
      DrawButton(kButtonRow, kButtonColumn, labels::kLeaveButton, kButtonPressed);
      WaitForEnterReleased();
      DrawButton(kButtonRow, kButtonColumn, labels::kLeaveButton, kButtonRaised);
      return;
    }
  }
}

}  // namespace

void ShowDiskInfo() {
  DiskLayoutTable table;
  if (!ReadDiskLayout(table, kGeometryMode)) {
    std::string text(labels::kNoDiskNotice);
    if (InputDialog(text, kDialogNotice) != 0) ShutDown(1);
    return;
  }
  const SavedScreen saved(kTop, kLeft, kWidth + 2, kHeight + 1);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowSunken);
  const double total = table[kTotalSectorsSlot];

  PrintAt(4, 34, labels::kInfoTitleBlock1, 0x70);
  PrintAt(4, 39, labels::kInfoTitleBlock0, 0x7C);
  PrintAt(5, 32, labels::kHardDiskCapacity, 0x70);
  PrintAt(5, 38, std::string(labels::kCapacityLabel) + CapacityText(total) + "G", 0x7C);
  PrintAt(5, 19, labels::kHardDisk, 0x70);
  PrintAt(5, 23,
          std::string(labels::kCountLabel) +
              NumberTextNoBlank(table[kDiskCountSlot], Precision::Single),
          0x7C);
  PrintAt(6, 19,
          std::string(labels::kHeadCountLabel) +
              NumberTextNoBlank(table[kHeadsSlot], Precision::Single),
          0x7C);
  PrintAt(6, 44,
          std::string(labels::kCylinderCountLabel) +
              NumberTextNoBlank(table[kCylindersSlot], Precision::Single),
          0x7C);
  PrintAt(6, 32,
          std::string(labels::kSectorCountLabel) +
              NumberTextNoBlank(table[kSectorsPerTrackSlot], Precision::Single),
          0x7C);
  PrintAt(7, 19, std::string(labels::kTotalSectorsLabel) + NumberText(total, Precision::Double),
          0x7C);
  DrawButton(kButtonRow, kButtonColumn, labels::kLeaveButton, kButtonRaised);
  DrawButton(kButtonRow, kButtonColumn, labels::kLeaveButton, kButtonFocused);
  PrintAt(9, 23, labels::kViewPartitions, 0x7C);

  if (ReadDiskLayout(table, kPartitionMode)) {
    DrawWindow(10, 19, 41, 3, kWindowBorder);
    FillAttribute(11, 21, BarWidth(table[kFirstEntrySectors], total), 1, 0x30);
    PrintAt(11, 22, "C:", 0x30);
    PrintAt(13, 21, "C:" + PartitionSizeText(table[kFirstEntrySectors]) + "GB", 0x7C);
  } else {
    // The partition table could not be read: say so where its size would stand.
    PrintAt(13, 21, labels::kPartitionTableUnreadable, 0x7C);
  }

  WaitForLeave();
  saved.Restore();
}

}  // namespace app
