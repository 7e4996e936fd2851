/*
 * Sets up text mode, glyphs and mouse, then draws the title row and polls the keyboard until Esc.
 * Control comes back through DrawMainScreen, so the restoring steps run only after the loop ends.
 * DOS is called last, with the screen already put back.
 */
#include "app/shell.h"

#include <string>

#include "app/labels.h"
#include "mouse/mouse.h"
#include "pc/machine.h"
#include "txthz/font.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace app {

namespace {

void EndProgram() {
  pc::RegisterArray r;
  r.ax = 0x4C00;
  pc::CurrentMachine().Interrupt(0x21, r);
}

}  // namespace

void ProgramMain() {
  txtmode::ToolkitInit();
  txthz::SetupFontMode();
  txthz::GlyphDataReader glyphs;
  // Each read names only a byte count, so the entries must go through the one reader in table
  // order.
  for (const txthz::GlyphLoad& load : txthz::kGlyphLoads) {
    const std::string bytes = txthz::ReadGlyphData(glyphs, load.bytes);
    txthz::LoadGlyphs(load.firstCode, load.count, bytes, load.block);
  }
  mouse::MouseReset();
  mouse::MouseShow();
  DrawMainScreen();

  txthz::RestoreFonts();
  txtmode::SetConsoleColours(7, 0);
  txtmode::ClearScreen();
  EndProgram();
}

void DrawMainScreen() {
  txtmode::SetTextCursor({.visible = false});
  txtmode::PrintAt(1, 1, std::string(80, ' '), 0x70);
  txtmode::PrintAt(1, 30, labels::kTitle, 0x70);
  txtmode::PrintAt(1, 45, labels::kProgramLabel, 0x7C);
  txtmode::PrintAt(1, 50, labels::kCreditLine, 0x70);
  // Recolours after the title is printed, since printing gives these cells 70h.
  for (int c = 34; c <= 37; ++c) txtmode::SetCellAttribute(1, c, 0x7C);
  MainMenu();
}

// Stands in for the main menu until it is built: the program waits for Esc and leaves.
void MainMenu() {
  for (;;) {
    const std::string key = txtmode::ReadKeyNoWait();
    if (key.size() == 1 && key[0] == txtmode::kEsc) return;
  }
}

}  // namespace app
