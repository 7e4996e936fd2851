/*
 * Wraps the video BIOS (interrupt 10h), the keyboard BIOS (interrupt 16h) and port 60h for the
 * screens. The cursor's position and shape stay with the BIOS: printing and cursor changes first
 * ask for them with function 03h. The colours live in a record of the current program, and every
 * print, scroll and clear builds its attribute byte from it. Row and column variables ending in 0
 * count from 0, while CursorChange counts from 1.
 */
#include "txtmode/console.h"

#include "program/program.h"
#include "txtmode/screen.h"

namespace txtmode {

namespace {

constexpr uint8_t kCursorHiddenBit = 0x20;

pc::RegisterArray Bios(int number, pc::RegisterArray r) {
  program::Door().Interrupt(number, r);
  return r;
}

pc::RegisterArray VideoCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::RegisterArray r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  return Bios(0x10, r);
}

// Packs the colours as foreground in bits 0-3, background in bits 4-6, and foreground bit 4 moved
// up to bit 7: foreground 1Eh on background 1 gives 9Eh.
uint8_t ConsoleAttribute() {
  const ConsoleColours& c = CurrentConsoleColours();
  return static_cast<uint8_t>(((c.background & 0x07) << 4) | (c.foreground & 0x0F) |
                              ((c.foreground & 0x10) << 3));
}

void MoveCursor(int row0, int column0) {
  VideoCall(0x0200, 0, 0, static_cast<uint16_t>((row0 << 8) | column0));
}

// Moves the console cursor to the next line, scrolling the page when it is on the last.
void NewLine(int& row0) {
  if (row0 < kRows - 1) {
    ++row0;
  } else {
    // Scrolls the whole page up one line and fills the new line with the console attribute; row0
    // stays on the last row.
    VideoCall(0x0601, static_cast<uint16_t>(ConsoleAttribute() << 8), 0,
              static_cast<uint16_t>(((kRows - 1) << 8) | (kColumns - 1)));
  }
}

}  // namespace

std::string ReadKeyNoWait() {
  pc::RegisterArray peek;
  peek.ax = 0x0100;
  peek = Bios(0x16, peek);
  // The peek leaves the key in the buffer and sets the zero flag when there is none; without this
  // test the read below would wait for a key.
  if (peek.Zero()) return {};
  pc::RegisterArray read;
  read = Bios(0x16, read);
  const char ascii = static_cast<char>(read.Al());
  // Extended keys may arrive with E0h instead of 0; both become a zero byte here, so they match
  // the kKey constants.
  if (read.Al() == 0 || read.Al() == 0xE0) return std::string{'\0', static_cast<char>(read.Ah())};
  return std::string(1, ascii);
}

uint8_t ReadKeyboardPort() {
  return program::Door().PortRead(0x60);
}

void WaitForEnterReleased() {
  // One key is dropped before the first port test, so a buffered Enter goes even if the key is
  // already up.
  do {
    ReadKeyNoWait();
  } while (ReadKeyboardPort() != kPortEnterReleased);
}

void WaitWhileEnterDown() {
  while (ReadKeyboardPort() == kPortEnterPressed) ReadKeyNoWait();
}

void DropKeys() {
  while (!ReadKeyNoWait().empty()) {
  }
}

void SetTextCursor(const CursorChange& change) {
  const pc::RegisterArray now = VideoCall(0x0300);
  if (change.row || change.column) {
    const int row0 = change.row ? *change.row - 1 : now.Dh();
    const int column0 = change.column ? *change.column - 1 : now.Dl();
    MoveCursor(row0, column0);
  }
  if (change.visible || change.startLine || change.endLine) {
    const bool visible = change.visible ? *change.visible : (now.Ch() & kCursorHiddenBit) == 0;
    const int start = change.startLine ? *change.startLine : (now.Ch() & 0x1F);
    const int end = change.endLine ? *change.endLine : (now.Cl() & 0x1F);
    const int ch = (start & 0x1F) | (visible ? 0 : kCursorHiddenBit);
    VideoCall(0x0100, 0, static_cast<uint16_t>((ch << 8) | (end & 0x1F)));
  }
}

ConsoleColours& CurrentConsoleColours() {
  return program::Current().Record<ConsoleColours>();
}

void SetConsoleColours(int foreground, int background) {
  ConsoleColours& c = CurrentConsoleColours();
  c.foreground = static_cast<uint8_t>(foreground & 0x1F);
  c.background = static_cast<uint8_t>(background & 0x07);
}

void ConsolePrint(std::string_view text, bool endLine) {
  const pc::RegisterArray now = VideoCall(0x0300);
  int row0 = now.Dh();
  int column0 = now.Dl();
  const uint8_t attribute = ConsoleAttribute();
  for (char c : text) {
    MoveCursor(row0, column0);
    // Function 09h writes the cell without moving the cursor, hence the move before each
    // character.
    VideoCall(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c)), attribute, 1);
    if (++column0 == kColumns) {
      column0 = 0;
      NewLine(row0);
    }
  }
  if (endLine) {
    column0 = 0;
    NewLine(row0);
  }
  MoveCursor(row0, column0);
}

// A scroll by 0 lines blanks the whole window but leaves the cursor where it was, so it is sent
// home afterwards.
void ClearScreen() {
  VideoCall(0x0600, static_cast<uint16_t>(ConsoleAttribute() << 8), 0,
            static_cast<uint16_t>(((kRows - 1) << 8) | (kColumns - 1)));
  MoveCursor(0, 0);
}

void SelectTextMode() {
  VideoCall(0x0003);
}

}  // namespace txtmode
