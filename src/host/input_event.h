#pragma once
// Input as every host hands it to the router: keys numbered as the kitty protocol numbers
// them, with their modifiers and whether pressed, repeated or released, and the mouse in
// terminal cells. A terminal's bytes decode into these; a window's events are put into
// them.

#include <cstdint>

namespace host {

// Keys that are not text, numbered as the kitty protocol numbers them: Enter, Tab,
// Backspace and Esc by their control codes, the rest in the private use area.
namespace key {
inline constexpr uint32_t kTab = 9;
inline constexpr uint32_t kEnter = 13;
inline constexpr uint32_t kEsc = 27;
inline constexpr uint32_t kBackspace = 127;
inline constexpr uint32_t kInsert = 57348;
inline constexpr uint32_t kDelete = 57349;
inline constexpr uint32_t kLeft = 57350;
inline constexpr uint32_t kRight = 57351;
inline constexpr uint32_t kUp = 57352;
inline constexpr uint32_t kDown = 57353;
inline constexpr uint32_t kPageUp = 57354;
inline constexpr uint32_t kPageDown = 57355;
inline constexpr uint32_t kHome = 57356;
inline constexpr uint32_t kEnd = 57357;
inline constexpr uint32_t kF1 = 57364;  // F1..F35 follow in order
inline constexpr uint32_t kKeypad0 = 57399;
inline constexpr uint32_t kKeypadEnter = 57414;
inline constexpr uint32_t kKeypadLeft = 57417;
inline constexpr uint32_t kKeypadRight = 57418;
inline constexpr uint32_t kKeypadUp = 57419;
inline constexpr uint32_t kKeypadDown = 57420;
inline constexpr uint32_t kKeypadPageUp = 57421;
inline constexpr uint32_t kKeypadPageDown = 57422;
inline constexpr uint32_t kKeypadHome = 57423;
inline constexpr uint32_t kKeypadEnd = 57424;
inline constexpr uint32_t kKeypadInsert = 57425;
inline constexpr uint32_t kKeypadDelete = 57426;
inline constexpr uint32_t kKeypadBegin = 57427;
}  // namespace key

// Modifier bits as the protocols send them, less one.
namespace mod {
inline constexpr uint8_t kShift = 1;
inline constexpr uint8_t kAlt = 2;
inline constexpr uint8_t kCtrl = 4;
inline constexpr uint8_t kSuper = 8;
inline constexpr uint8_t kHyper = 16;
inline constexpr uint8_t kMeta = 32;
inline constexpr uint8_t kCapsLock = 64;
inline constexpr uint8_t kNumLock = 128;
}  // namespace mod

enum class KeyAction : uint8_t { Press, Repeat, Release };

struct KeyEvent {
  uint32_t key = 0;   // a code point (lower case for letters) or one of key::
  uint32_t text = 0;  // the character the key types, 0 when unknown or none
  uint8_t mods = 0;
  KeyAction action = KeyAction::Press;
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseAction : uint8_t { Press, Release, Motion, Wheel };

struct MouseEvent {
  MouseAction action = MouseAction::Motion;
  int button = 0;  // 0 left, 1 middle, 2 right as the terminal numbers them; wheel 0 up, 1 down
  int column = 1;  // 1-based terminal cell
  int row = 1;
  uint8_t mods = 0;
  bool operator==(const MouseEvent&) const = default;
};

// The last two are a terminal's answers to the host's queries, not input.
enum class EventKind : uint8_t { Key, Mouse, KittyFlags, DeviceAttributes };

struct InputEvent {
  EventKind kind = EventKind::Key;
  KeyEvent key{};
  MouseEvent mouse{};
  int flags = 0;  // the kitty flags a terminal reported
  bool operator==(const InputEvent&) const = default;
};

}  // namespace host
