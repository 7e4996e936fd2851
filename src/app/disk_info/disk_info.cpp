// The disk information screen: the number of disks, the first disk's capacity and
// geometry, and a bar for the first partition-table entry.

#include "app/disk_info/disk_info.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "app/shell/shell.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/field_set.h"
#include "txtmode/key_help.h"
#include "txtmode/numbers.h"
#include "txtmode/saved_screen.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kTop = 4, kLeft = 18, kWidth = 45, kHeight = 20;
// The window and its shadow.
constexpr int kSavedWidth = kWidth + 2, kSavedHeight = kHeight + 1;
// 硬, 盘 and 容 exist only in font block 1, which the window's grey selects; the other
// glyphs only in block 0, shown black on grey.
constexpr int kBlock1 = 0x70;
constexpr int kBlock0 = 0x7C;
// The partition's box, and its bar of cells on cyan.
constexpr int kBoxRow = 10, kBoxColumn = 19, kBoxWidth = 41, kBoxHeight = 3;
constexpr int kBarRow = 11, kBarColumn = 21, kBarAttribute = 0x30;
constexpr int kDriveColumn = 22;
constexpr int kViewPartitionsRow = 9, kViewPartitionsColumn = 23;
constexpr int kSizeRow = 13, kSizeColumn = 21;
constexpr double kSectorsPerGigabyte = 2097152.0;  // 2^21 sectors of 512 bytes
constexpr int kBarScale = kWidth - 4;              // 41 cells
constexpr int kBarMinimum = 5;
constexpr int kButtonRow = 22, kButtonColumn = 36;
enum ControlId { kLeaveButton = 1 };
constexpr Control kControls[] = {
    ButtonControl(kLeaveButton, kButtonRow, kButtonColumn, labels::kLeaveButton),
};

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

constexpr std::string_view kHelp[] = {
    "Enter, Esc   leave",
};

void WaitForLeave(const FieldSet& controls) {
  for (;;) {
    const std::string key = ReadKeyNoWait();
    if (key.size() == 1 && key[0] == kEsc) return;
    if (key == kKeyF1) {
      ShowKeyHelp(kHelp);
      controls.Draw(kLeaveButton, kButtonFocused);
    }
    if (controls.Clicked(kLeaveButton)) return;
    if (ReadKeyboardPort() == kPortEnterPressed) {
      controls.Draw(kLeaveButton, kButtonPressed);
      WaitForEnterReleased();
      controls.Draw(kLeaveButton, kButtonRaised);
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
  const SavedScreen saved(kTop, kLeft, kSavedWidth, kSavedHeight);
  DrawWindow(kTop, kLeft, kWidth, kHeight, kWindowSunken);
  const DriveGeometry& g = table.geometry;
  const double total = g.totalSectors;
  auto single = [](float v) { return NumberTextNoBlank(v, Precision::Single); };

  struct Line {
    int row, column;
    std::string_view label;
    int attribute;
    std::string value;
  };
  // In the order they are written; a label that mixes font blocks is two lines.
  const Line lines[] = {
      {4, 34, labels::kInfoTitleBlock1.Text(), kBlock1, {}},
      {4, 39, labels::kInfoTitleBlock0.Text(), kBlock0, {}},
      {5, 32, labels::kHardDiskCapacity.Text(), kBlock1, {}},
      {5, 38, labels::kCapacityLabel.Text(), kBlock0, CapacityText(total) + "G"},
      {5, 19, labels::kHardDisk.Text(), kBlock1, {}},
      {5, 23, labels::kCountLabel.Text(), kBlock0, single(g.diskCount)},
      {6, 19, labels::kHeadCountLabel.Text(), kBlock0, single(g.heads)},
      {6, 44, labels::kCylinderCountLabel.Text(), kBlock0, single(g.cylinders)},
      {6, 32, labels::kSectorCountLabel.Text(), kBlock0, single(g.sectorsPerTrack)},
      {7, 19, labels::kTotalSectorsLabel.Text(), kBlock0, NumberText(total, Precision::Double)},
  };
  for (const Line& l : lines) PrintAt(l.row, l.column, std::string(l.label) + l.value, l.attribute);
  const FieldSet controls(kControls);
  controls.Draw(kLeaveButton, kButtonRaised);
  controls.Draw(kLeaveButton, kButtonFocused);
  PrintAt(kViewPartitionsRow, kViewPartitionsColumn, labels::kViewPartitions.Text(), kBlock0);

  if (ReadDiskLayout(table, kPartitionMode)) {
    const float sectors = table.entries[0].sectorCount;
    DrawWindow(kBoxRow, kBoxColumn, kBoxWidth, kBoxHeight, kWindowBorder);
    FillAttribute(kBarRow, kBarColumn, BarWidth(sectors, total), 1, kBarAttribute);
    PrintAt(kBarRow, kDriveColumn, "C:", kBarAttribute);
    PrintAt(kSizeRow, kSizeColumn, "C:" + PartitionSizeText(sectors) + "GB", kBlock0);
  } else {
    // The partition table could not be read: say so where its size would stand.
    PrintAt(kSizeRow, kSizeColumn, labels::kPartitionTableUnreadable, kBlock0);
  }

  WaitForLeave(controls);
  saved.Restore();
}

}  // namespace app
