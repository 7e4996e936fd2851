/*
 * Turns a key event into the character and scan code pair a BIOS keyboard service would give, or
 * nothing when the key has no such form. BiosKeyFor drops releases, handles F1 to F10 before it
 * refuses chords, then tries the named keys and last the printable characters. Three predicates
 * recognise Enter, Ctrl+C and Ctrl+Z from the same events. No state is kept between calls.
 */
#include "host/bios_keys.h"

#include <cstring>

namespace host {

namespace {

// Modifiers that change what a key means; lock keys do not.
constexpr uint8_t kChordMods = mod::kAlt | mod::kCtrl | mod::kSuper | mod::kHyper | mod::kMeta;

// Scan codes of the printable keys of a US keyboard.
uint8_t ScanCodeOf(char c) {
  // Keys in a row have consecutive scan codes, so a code is the row's first plus the column: 'd'
  // is third in the row that starts at 1Eh, giving 20h, and 'D' finds the same column in the
  // shifted row.
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                          "\\zxcvbnm,./"};
  static constexpr const char* kShiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                                 "|ZXCVBNM<>?"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r) {
    // strchr also matches the terminating NUL, so c must not be 0; the caller passes only 20h to
    // 7Eh.
    if (const char* at = std::strchr(kRows[r], c); at != nullptr) {
      return static_cast<uint8_t>(kFirst[r] + (at - kRows[r]));
    }
    if (const char* at = std::strchr(kShiftedRows[r], c); at != nullptr) {
      return static_cast<uint8_t>(kFirst[r] + (at - kShiftedRows[r]));
    }
  }
  return 0;
}

uint32_t TypedCharacter(const KeyEvent& k) {
  if (k.text != 0) return k.text;
  // Without associated text only a letter's shifted form is certain.
  if (k.key >= 'a' && k.key <= 'z') {
    const bool shift = (k.mods & mod::kShift) != 0;
    const bool caps = (k.mods & mod::kCapsLock) != 0;
    // Shift and Caps Lock cancel out: with both on 'a' stays 'a', with just one it becomes 'A'.
    return shift != caps ? k.key - 32 : k.key;
  }
  if (k.key >= 0x20 && k.key < 0x7F && (k.mods & mod::kShift) == 0) return k.key;
  if (k.key >= key::kKeypad0 && k.key <= key::kKeypad0 + 9 && (k.mods & mod::kNumLock)) {
    return '0' + (k.key - key::kKeypad0);
  }
  return 0;
}

// Character 0 marks a key that is known by its scan code alone.
std::optional<pc::KeyStroke> Extended(uint8_t scan) {
  return pc::KeyStroke{0, scan};
}

bool IsFunctionKey(const KeyEvent& k) {
  return k.key >= key::kF1 && k.key < key::kF1 + 10;
}

// F1..F10 alone, with Shift, with Ctrl and with Alt: four runs of scan codes.
std::optional<pc::KeyStroke> FunctionKey(const KeyEvent& k) {
  const uint8_t n = static_cast<uint8_t>(k.key - key::kF1);
  // Lock keys are masked out, so F1 with Num Lock on is still 59. Two modifiers together, such as
  // Ctrl+Shift, match no run and give nothing.
  const uint8_t chord = k.mods & (kChordMods | mod::kShift);
  if (chord == 0) return Extended(static_cast<uint8_t>(59 + n));
  if (chord == mod::kShift) return Extended(static_cast<uint8_t>(84 + n));
  if (chord == mod::kCtrl) return Extended(static_cast<uint8_t>(94 + n));
  if (chord == mod::kAlt) return Extended(static_cast<uint8_t>(104 + n));
  return std::nullopt;
}

}  // namespace

bool IsEnter(const KeyEvent& k) {
  return (k.key == key::kEnter || k.key == key::kKeypadEnter) && (k.mods & kChordMods) == 0;
}

bool IsInterrupt(const KeyEvent& k) {
  // Anything but a release counts here, while IsSuspend takes a press alone.
  return k.key == 'c' && (k.mods & kChordMods) == mod::kCtrl && k.action != KeyAction::Release;
}

bool IsSuspend(const KeyEvent& k) {
  return k.key == 'z' && (k.mods & kChordMods) == mod::kCtrl && k.action == KeyAction::Press;
}

std::optional<pc::KeyStroke> BiosKeyFor(const KeyEvent& k) {
  if (k.action == KeyAction::Release) return std::nullopt;
  // Must come before the chord test, which would otherwise drop Ctrl+F1 and Alt+F1.
  if (IsFunctionKey(k)) return FunctionKey(k);
  if ((k.mods & kChordMods) != 0) return std::nullopt;
  const bool shift = (k.mods & mod::kShift) != 0;
  switch (k.key) {
    case key::kEnter:
    case key::kKeypadEnter:
      return pc::KeyStroke{13, pc::kScanEnter};
    case key::kEsc:
      return pc::KeyStroke{27, pc::kScanEsc};
    case key::kBackspace:
      return pc::KeyStroke{8, pc::kScanBackspace};
    case key::kTab:
      // Shift+Tab keeps Tab's scan code, so only the character, 0 instead of 9, tells them apart.
      return shift ? Extended(0x0F) : pc::KeyStroke{9, 0x0F};
    case key::kUp:
    case key::kKeypadUp:
      return Extended(pc::kScanUp);
    case key::kDown:
    case key::kKeypadDown:
      return Extended(pc::kScanDown);
    case key::kLeft:
    case key::kKeypadLeft:
      return Extended(pc::kScanLeft);
    case key::kRight:
    case key::kKeypadRight:
      return Extended(pc::kScanRight);
    case key::kPageUp:
    case key::kKeypadPageUp:
      return Extended(pc::kScanPgUp);
    case key::kPageDown:
    case key::kKeypadPageDown:
      return Extended(pc::kScanPgDn);
    case key::kDelete:
    case key::kKeypadDelete:
      return Extended(pc::kScanDel);
    case key::kHome:
    case key::kKeypadHome:
      return Extended(71);
    case key::kEnd:
    case key::kKeypadEnd:
      return Extended(79);
    case key::kInsert:
    case key::kKeypadInsert:
      return Extended(82);
    default:
      break;
  }
  // These two lie past the ten-key runs of FunctionKey and give 85h and 86h, with or without
  // Shift.
  if (k.key == key::kF1 + 10 || k.key == key::kF1 + 11) {
    return Extended(static_cast<uint8_t>(0x85 + (k.key - key::kF1 - 10)));
  }
  const uint32_t c = TypedCharacter(k);
  // A character outside printable ASCII, such as an accented letter, yields no keystroke.
  if (c >= 0x20 && c < 0x7F) {
    const char ch = static_cast<char>(c);
    return pc::KeyStroke{static_cast<uint8_t>(c), ScanCodeOf(ch)};
  }
  return std::nullopt;
}

}  // namespace host
