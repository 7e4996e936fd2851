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

inline constexpr uint8_t kPortEnterPressed = 0x1C;
inline constexpr uint8_t kPortEnterReleased = 0x9C;

// The next key, or the empty text when none is waiting: one byte for an ordinary key,
// a zero byte and the scan code for an extended one.
std::string ReadKeyNoWait();
uint8_t ReadKeyboardPort();
// Throws keys away until port 60h says Enter is up, so the next screen that watches the
// port does not take the same keystroke for its own.
void WaitForEnterReleased();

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
