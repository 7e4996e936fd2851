#pragma once
// Keyboard, text cursor and console output: the platform services the screens use
// besides video memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace txtmode {

// Keys as ReadKeyNoWait hands them back.
inline constexpr char kEnter = 13;
inline constexpr char kEsc = 27;
inline constexpr char kBackspace = 8;
inline const std::string kKeyUp{'\0', 72};
inline const std::string kKeyDown{'\0', 80};
inline const std::string kKeyLeft{'\0', 75};
inline const std::string kKeyRight{'\0', 77};
inline const std::string kKeyPgUp{'\0', 73};
inline const std::string kKeyPgDn{'\0', 81};
inline const std::string kKeyDel{'\0', 83};
inline constexpr char kTab = 9;
inline const std::string kKeyShiftTab{'\0', 15};
// F1..F10 are scan codes 59..68; Shift and Ctrl give 84.. and 94.. for the same keys.
inline const std::string kKeyF1{'\0', 59};
inline const std::string kKeyF2{'\0', 60};
inline const std::string kKeyF3{'\0', 61};
inline const std::string kKeyF4{'\0', 62};
inline const std::string kKeyF5{'\0', 63};
inline const std::string kKeyF10{'\0', 68};
inline const std::string kKeyShiftF5{'\0', 88};
inline const std::string kKeyCtrlF5{'\0', 98};

inline constexpr uint8_t kPortEnterPressed = 0x1C;
inline constexpr uint8_t kPortEnterReleased = 0x9C;

// The next key, or the empty text when none is waiting: one byte for an ordinary key,
// a zero byte and the scan code for an extended one.
std::string ReadKeyNoWait();
uint8_t ReadKeyboardPort();
// Throws keys away until port 60h says Enter is up, so the next screen that watches the
// port does not take the same keystroke for its own.
void WaitForEnterReleased();
// Throws keys away while port 60h says Enter is down: after an Enter key has acted, a
// screen that watches the port would otherwise take it again.
void WaitWhileEnterDown();
// Empties the keyboard buffer: keys a screen did not take never act on the next one.
void DropKeys();

// Each property left out keeps its value. Rows and columns count from 1.
struct CursorChange {
  std::optional<int> row = std::nullopt;
  std::optional<int> column = std::nullopt;
  std::optional<bool> visible = std::nullopt;
  std::optional<int> startLine = std::nullopt;
  std::optional<int> endLine = std::nullopt;
};
void SetTextCursor(const CursorChange& change);

// The colours of console output, the program's own for its run as they were the
// compiler library's in the original.
struct ConsoleColours {
  uint8_t foreground = 7;
  uint8_t background = 0;
};
ConsoleColours& CurrentConsoleColours();
void SetConsoleColours(int foreground, int background);
void ConsolePrint(std::string_view text, bool endLine);
void ClearScreen();
void SelectTextMode();

}  // namespace txtmode
