#include "app/shell/shell.h"

#include <string>
#include <string_view>

#include "app/labels.h"
#include "app/shell/main_menu.h"
#include "app/transfers/rescue_screen.h"
#include "hddll/disk_request.h"
#include "mouse/mouse.h"
#include "program/program.h"
#include "txthz/font.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace app {

using namespace txtmode;

namespace {

// The title bar on row 1, in grey from font block 1; its red cells select block 0, where
// the glyphs they show live.
constexpr int kTitleRow = 1;
constexpr int kBarAttribute = 0x70;
constexpr int kBlock0Attribute = 0x7C;
struct TitleText {
  int column;
  Label text;
  int attribute;
};
constexpr TitleText kTitleBar[] = {
    {30, labels::kTitle, kBarAttribute},
    {45, labels::kProgramLabel, kBlock0Attribute},
    {50, labels::kCreditLine, kBarAttribute},
};
// In the row's free cells, so that nothing else on any screen moves.
constexpr int kReadOnlyColumn = 66;
// 扇 and 区 of the title.
constexpr int kBlock0TitleFirst = 34, kBlock0TitleLast = 37;

}  // namespace

namespace {

// The language, fonts, mouse and the title bar: what every screen stands on.
void StartUp(Language language) {
  UseLanguage(language);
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
}

}  // namespace

void ProgramMain(Language language) {
  StartUp(language);
  MainMenu();
  ShutDown(0);
}

void RescueProgram(const RescueJob& job, Language language) {
  StartUp(language);
  const RescueOutcome outcome = RescueScreen(job);
  ShutDown(RescueExitStatus(outcome));
}

void DrawMainScreen() {
  SetTextCursor({.visible = false});
  PrintAt(kTitleRow, 1, std::string(kColumns, ' '), kBarAttribute);
  for (const TitleText& t : kTitleBar) PrintAt(kTitleRow, t.column, t.text.Text(), t.attribute);
  if (hddll::DiskWriteProtected()) {
    PrintAt(kTitleRow, kReadOnlyColumn, labels::kReadOnlyMark, kBarAttribute);
  }
  for (int c = kBlock0TitleFirst; c <= kBlock0TitleLast; ++c) {
    SetCellAttribute(kTitleRow, c, kBlock0Attribute);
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
