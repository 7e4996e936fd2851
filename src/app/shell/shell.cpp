#include "app/shell/shell.h"

#include <optional>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "app/search/search.h"
#include "app/transfers/transfers.h"
#include "app/viewer/viewer.h"
#include "hddll/disk_request.h"
#include "mouse/mouse.h"
#include "program/program.h"
#include "txthz/font.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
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
constexpr int kItemCount = static_cast<int>(kMainMenuItems.size());
constexpr int kItemWidth = 10;

void DrawStatusLine(const DiskLayoutTable& geometry) {
  constexpr int kAttr = 0x3C;
  PrintAt(25, 23, labels::kHeadsLabel, kAttr);
  PrintAt(25, 34, labels::kCylindersLabel, kAttr);
  PrintAt(25, 44, labels::kSectorsLabel, kAttr);
  PrintAt(25, 58, labels::kTotalLabel, kAttr);
  PrintAt(25, 28, NumberTextNoBlank(geometry[kHeadsSlot], Precision::Single), kAttr);
  PrintAt(25, 37, NumberTextNoBlank(geometry[kCylindersSlot], Precision::Single), kAttr);
  PrintAt(25, 50, NumberTextNoBlank(geometry[kSectorsPerTrackSlot], Precision::Single), kAttr);
  PrintAt(25, 65,
          NumberTextNoBlank(static_cast<double>(geometry[kTotalSectorsSlot]), Precision::Double),
          kAttr);
}

// Waits for a click on the start button or for Enter; every other key is dropped.
void WaitForStartButton() {
  SetTextCursor({.row = 25, .column = 2, .visible = true, .startLine = 15, .endLine = 16});
  for (;;) {
    if (ButtonClicked(25, 2, labels::kStartButton, kButtonKindFlat)) return;
    const std::string key = ReadKeyNoWait();
    if (key.size() == 1 && key[0] == kEnter) return;
  }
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

void ProgramMain() {
  ToolkitInit();
  txthz::SetupFontMode();
  txthz::GlyphDataReader glyphs;
  for (const txthz::GlyphLoad& load : txthz::kGlyphLoads) {
    const std::string bytes = txthz::ReadGlyphData(glyphs, load.bytes);
    txthz::LoadGlyphs(load.firstCode, load.count, bytes, load.block);
  }
  mouse::MouseReset();
  mouse::MouseShow();
  DrawMainScreen();
  ShutDown(0);
}

void DrawMainScreen() {
  SetTextCursor({.visible = false});
  PrintAt(1, 1, std::string(80, ' '), 0x70);
  PrintAt(1, 30, labels::kTitle, 0x70);
  PrintAt(1, 45, labels::kProgramLabel, 0x7C);
  PrintAt(1, 50, labels::kCreditLine, 0x70);
  // In the row's free cells, so that nothing else on any screen moves.
  if (hddll::DiskWriteProtected()) PrintAt(1, 66, labels::kReadOnlyMark, 0x70);
  for (int c = 34; c <= 37; ++c) SetCellAttribute(1, c, 0x7C);
  MainMenu();
}

void DrawMainMenu(int top, int left, int width, int height) {
  DrawWindow(top, left, width, height, kWindowRaised);
  for (const MainMenuItem& item : kMainMenuItems) {
    PrintAt(top + item.choice, left + 1, item.label, 0x7C);
  }
}

RegionBuffer OpenMainMenu() {
  RegionBuffer saved(kSavedHeight - 1, 2 * kSavedWidth);
  mouse::MouseHide();
  SaveRegion(kPopupTop, kPopupLeft, kSavedWidth, kSavedHeight, saved);
  mouse::MouseShow();
  DrawMainMenu(kPopupTop, kPopupLeft, kPopupWidth, kPopupHeight);
  return saved;
}

int RunMainMenu() {
  return RunMenu(kPopupTop + 1, kPopupLeft + 1, kItemWidth, kItemCount, 1);
}

void CloseMainMenu(const RegionBuffer& saved) {
  RestoreRegion(kPopupTop, kPopupLeft, saved);
}

void MainMenu() {
  PrintAt(25, 1, std::string(80, ' '), 0x30);
  DiskLayoutTable geometry;
  if (!ReadDiskLayout(geometry, kGeometryMode)) NoDiskExit();
  DrawStatusLine(geometry);
  DrawButton(25, 2, labels::kStartButton, kButtonFlat);

  for (;;) {
    WaitForStartButton();
    const RegionBuffer saved = OpenMainMenu();
    // True while the choice came back from the sector viewer, which shows no menu.
    bool viewerReturned = false;
    int choice = kMenuCancelled;
    bool waitForButton = false;
    // The viewer's own menu chose what comes next: dispatched without this menu.
    auto openViewer = [&](double sector) {
      choice = SectorViewer(sector);
      SetTextCursor({.startLine = 15, .endLine = 16});
      viewerReturned = true;
    };
    while (!waitForButton) {
      if (!viewerReturned) choice = RunMainMenu();
      switch (choice) {
        case kShowInfo:
          if (!viewerReturned) CloseMainMenu(saved);
          ShowDiskInfo();
          waitForButton = true;
          break;
        case kViewSector: {
          CloseMainMenu(saved);
          std::string text(labels::kSectorPrompt);
          if (InputDialog(text, kDialogNumber) == 0) {
            waitForButton = true;
            break;
          }
          openViewer(TextToNumber(text));
          break;
        }
        // After the viewer the saved rectangle holds the screen from before it: putting it
        // back would paint that over the viewer's screen.
        case kSaveSectors:
          if (!viewerReturned) CloseMainMenu(saved);
          SectorSaveDialog();
          waitForButton = true;
          break;
        case kSearch: {
          if (!viewerReturned) CloseMainMenu(saved);
          std::optional<double> chosen = PartitionSearch();
          if (!chosen) {
            waitForButton = true;
            break;
          }
          // A sector chosen in the result list opens in the viewer.
          openViewer(*chosen);
          break;
        }
        case kEndProgram:
          return;
        case kMenuLeft:
        case kMenuRight:
          if (!viewerReturned) break;  // the menu stays open and starts again from item 1
          [[fallthrough]];
        default:
          // A cancel, or a value the viewer is not meant to hand back.
          if (!viewerReturned) CloseMainMenu(saved);
          waitForButton = true;
          break;
      }
    }
  }
}

void ShutDown(int status) {
  txthz::RestoreFonts();
  SetConsoleColours(7, 0);
  ClearScreen();
  EndProgram(status);
}

void EndProgram(int status) {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  program::Door().Interrupt(0x21, r);
  // DOS never returns from function 4Ch.
  throw pc::ProgramStopped("program ended", status);
}

}  // namespace app
