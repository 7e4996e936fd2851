#include "app/shell/main_menu.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/disk_info/disk_info.h"
#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "app/search/search.h"
#include "app/shell/shell.h"
#include "app/transfers/save_dialog.h"
#include "app/viewer/viewer.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/field_set.h"
#include "txtmode/key_help.h"
#include "txtmode/menu.h"
#include "txtmode/numbers.h"
#include "txtmode/screen.h"
#include "txtmode/window.h"

namespace app {

namespace {

using namespace txtmode;

// The pull-down menu's place, and the rectangle saved under it (with its shadow).
constexpr int kPopupTop = 17, kPopupLeft = 2, kPopupWidth = 13, kPopupHeight = 7;
constexpr int kSavedWidth = 15, kSavedHeight = 8;
constexpr int kItemWidth = 10;
constexpr int kItemAttribute = 0x7C;

// The status line on row 25: each label and where its value starts.
constexpr int kStatusRow = 25;
constexpr int kStatusAttribute = 0x3C;
constexpr int kStatusBlankAttribute = 0x30;
constexpr int kStartButtonColumn = 2;
enum ControlId { kStartButton = 1 };
constexpr Control kControls[] = {
    ButtonControl(kStartButton, kStatusRow, kStartButtonColumn, labels::kStartButton,
                  kButtonKindFlat),
};

// The viewer's choice comes back to be run without the menu; the cursor gets the shape
// the main screen gives it.
MenuChoice OpenViewer(double sector) {
  const MenuChoice next = SectorViewer(sector);
  SetTextCursor({.startLine = 15, .endLine = 16});
  return next;
}

// Waiting for the button again is what comes after most screens.
constexpr MenuChoice kBackToButton = kMenuCancelled;

MenuChoice DiskInfo() {
  ShowDiskInfo();
  return kBackToButton;
}

MenuChoice ViewSector() {
  std::string text(labels::kSectorPrompt.Text());
  if (InputDialog(text, kDialogNumber) == 0) return kBackToButton;
  return OpenViewer(TextToNumber(text));
}

MenuChoice Search() {
  // A sector chosen in the result list opens in the viewer.
  const std::optional<double> chosen = PartitionSearch();
  return chosen ? OpenViewer(*chosen) : kBackToButton;
}

MenuChoice SaveSectors() {
  SectorSaveDialog();
  return kBackToButton;
}

struct MainMenuItem {
  MenuChoice choice;
  Label label;
  // Runs the item's screen; what comes next. None for the item that ends the program.
  MenuChoice (*screen)();
};
constexpr std::array<MainMenuItem, 5> kMainMenuItems = {{
    {kShowInfo, labels::kShowInfoItem, DiskInfo},
    {kViewSector, labels::kViewSectorItem, ViewSector},
    {kSaveSectors, labels::kSaveSectorsItem, SaveSectors},
    {kSearch, labels::kSearchItem, Search},
    {kEndProgram, labels::kEndProgramItem, nullptr},
}};
// RunMenu hands back an item's place from 1: each item's choice is its place.
static_assert([] {
  for (size_t i = 0; i < kMainMenuItems.size(); ++i) {
    if (kMainMenuItems[i].choice != static_cast<int>(i) + 1) return false;
  }
  return true;
}());
constexpr int kItemCount = static_cast<int>(kMainMenuItems.size());

const MainMenuItem* ItemOf(MenuChoice choice) {
  if (choice < 1 || choice > kItemCount) return nullptr;
  return &kMainMenuItems[static_cast<size_t>(choice - 1)];
}

void DrawStatusLine(const DriveGeometry& geometry) {
  struct Value {
    int labelColumn;
    std::string_view label;
    int valueColumn;
    double value;
    Precision precision;
  };
  const Value values[] = {
      {23, labels::kHeadsLabel.Text(), 28, geometry.heads, Precision::Single},
      {34, labels::kCylindersLabel.Text(), 37, geometry.cylinders, Precision::Single},
      {44, labels::kSectorsLabel.Text(), 50, geometry.sectorsPerTrack, Precision::Single},
      {58, labels::kTotalLabel.Text(), 65, geometry.totalSectors, Precision::Double},
  };
  // The labels first, then the values.
  for (const Value& v : values) PrintAt(kStatusRow, v.labelColumn, v.label, kStatusAttribute);
  for (const Value& v : values) {
    PrintAt(kStatusRow, v.valueColumn, NumberTextNoBlank(v.value, v.precision), kStatusAttribute);
  }
}

constexpr std::string_view kStartHelp[] = {
    "Enter, F10   open the menu",
    "Ctrl+C       end the program",
};
constexpr std::string_view kMenuHelp[] = {
    "Up, Down     move the highlight",
    "Enter        run the highlighted item",
    "Esc          close the menu",
};

// Waits for a click on the start button, Enter or F10; F1 lists these, every other key
// is dropped.
void WaitForStartButton(const FieldSet& controls) {
  const auto cursor = [] {
    SetTextCursor({.row = kStatusRow,
                   .column = kStartButtonColumn,
                   .visible = true,
                   .startLine = 15,
                   .endLine = 16});
  };
  cursor();
  for (;;) {
    if (controls.Clicked(kStartButton)) return;
    const std::string key = ReadKeyNoWait();
    if (key == kKeyF1) {
      ShowKeyHelp(kStartHelp);
      cursor();
    }
    if ((key.size() == 1 && key[0] == kEnter) || key == kKeyF10) return;
  }
}

// The menu from its button: Left and Right keep it open, from the first item again. The
// screen under it comes back unless the program ends.
MenuChoice ChooseFromMenu() {
  const SavedScreen saved = OpenMainMenu();
  MenuChoice choice = kMenuCancelled;
  do {
    choice = RunMainMenu();
  } while (choice == kMenuLeft || choice == kMenuRight);
  if (choice != kEndProgram) saved.Restore();
  return choice;
}

// The notice for a disk whose parameters cannot be read; the program then ends. It is the
// information screen's notice: ending at once, without a word and with the Chinese glyphs
// still loaded, would leave a person guessing. Like every notice it is answered by a
// click; Ctrl+C leaves too.
[[noreturn]] void NoDiskExit() {
  std::string text(labels::kNoDiskNotice);
  InputDialog(text, kDialogNotice);
  ShutDown(1);
}

}  // namespace

void DrawMainMenu(int top, int left, int width, int height) {
  DrawWindow(top, left, width, height, kWindowRaised);
  for (const MainMenuItem& item : kMainMenuItems) {
    PrintAt(top + item.choice, left + 1, item.label.Text(), kItemAttribute);
  }
}

SavedScreen OpenMainMenu() {
  SavedScreen saved(kPopupTop, kPopupLeft, kSavedWidth, kSavedHeight);
  DrawMainMenu(kPopupTop, kPopupLeft, kPopupWidth, kPopupHeight);
  return saved;
}

MenuChoice RunMainMenu() {
  return static_cast<MenuChoice>(
      RunMenu(kPopupTop + 1, kPopupLeft + 1, kItemWidth, kItemCount, 1, kMenuHelp));
}

void MainMenu() {
  PrintAt(kStatusRow, 1, std::string(80, ' '), kStatusBlankAttribute);
  DiskLayoutTable layout;
  if (!ReadDiskLayout(layout, kGeometryMode)) NoDiskExit();
  DrawStatusLine(layout.geometry);
  const FieldSet controls(kControls);
  controls.Draw(kStartButton, kButtonFlat);

  for (;;) {
    WaitForStartButton(controls);
    // Each screen names what comes next: an item to run at once, or the button again.
    for (const MainMenuItem* item = ItemOf(ChooseFromMenu()); item != nullptr;
         item = ItemOf(item->screen())) {
      if (item->screen == nullptr) return;
    }
  }
}

}  // namespace app
