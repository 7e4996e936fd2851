/*
 * Turns the front of a byte buffer into one DecodeResult. Decode looks at the first two bytes and
 * picks a reader: DecodePlain for text and control bytes, Csi, Ss3 or ControlString for the Esc
 * forms, and DecodePlain again with Alt for other bytes after Esc. An Event or NotOurs result says
 * how many bytes it used up, while NeedMore uses none. Nothing is kept between calls, so an
 * unfinished sequence must be passed again from its first byte, with the new bytes added.
 */
#include "host/terminal/decoder.h"

#include <algorithm>
#include <array>

namespace host::terminal {

namespace {

constexpr uint8_t kEscByte = 0x1B;
// Marks a parameter that was left out, as distinct from a written 0. Digits can never produce it,
// because values stop at kValueCap.
constexpr uint32_t kMissing = UINT32_MAX;
// Small enough that value * 10 + 9 fits in 32 bits, yet above 0x10FFFF, so an oversized code point
// is still seen as too large after capping.
constexpr uint32_t kValueCap = 0x10FFFF * 16u;

DecodeResult Need() {
  return {DecodeStatus::NeedMore, 0, {}};
}
DecodeResult Drop(size_t n) {
  return {DecodeStatus::NotOurs, n, {}};
}

DecodeResult KeyResult(size_t n, KeyEvent k) {
  DecodeResult r{DecodeStatus::Event, n, {}};
  r.event.kind = EventKind::Key;
  r.event.key = k;
  return r;
}

DecodeResult Key(size_t n, uint32_t key, uint8_t mods = 0, uint32_t text = 0,
                 KeyAction action = KeyAction::Press) {
  return KeyResult(n, KeyEvent{key, text, mods, action});
}

// A key that types a character: letters are named by their lower case, as kitty does.
DecodeResult TextKey(size_t n, uint32_t cp, uint8_t extraMods = 0) {
  // 'A' (65) becomes key 97 with Shift and text 65, so later tests need to look for the lower-case
  // key only.
  if (cp >= 'A' && cp <= 'Z') return Key(n, cp + 32, extraMods | mod::kShift, cp);
  return Key(n, cp, extraMods, cp);
}

// One UTF-8 character at the start of bytes; length 0 when it is not complete yet.
struct Utf8 {
  bool valid = false;
  size_t length = 0;
  uint32_t cp = 0;
};

// There are three answers: valid with a length is a character, valid with length 0 means more
// bytes are needed, and not valid gives the number of bytes to drop. b must not be empty.
Utf8 DecodeUtf8(std::span<const uint8_t> b) {
  const uint8_t lead = b[0];
  size_t need = 0;
  uint32_t cp = 0;
  uint32_t min = 0;
  if (lead < 0x80) return {true, 1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return {false, 1, 0};
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= b.size()) return {true, 0, 0};
    // Only the bytes before the wrong one are dropped, so that one can begin the next character or
    // sequence.
    if ((b[i] & 0xC0) != 0x80) return {false, i, 0};
    cp = (cp << 6) | (b[i] & 0x3Fu);
    // Reject overlong forms, surrogates and values past U+10FFFF as soon as they show.
    if (i == 1) {
      // After the second byte, cp lacks 6 * (need - 2) low bits, so the limits are shifted by as
      // much. E0 80 gives 0, below 0x800 >> 6 = 0x20, and is overlong; F4 90 gives 0x110, above
      // 0x10FFFF >> 12 = 0x10F.
      const uint32_t partialMin = min >> (6 * (need - 2));
      const uint32_t partialMax = 0x10FFFF >> (6 * (need - 2));
      if (cp < partialMin || cp > partialMax) return {false, 1, 0};
      if (need == 3 && cp >= (0xD800 >> 6) && cp <= (0xDFFF >> 6)) return {false, 1, 0};
    }
  }
  return {true, need, cp};
}

// A plain byte or character, no Esc in front.
DecodeResult DecodePlain(std::span<const uint8_t> b, bool timedOut, uint8_t extraMods) {
  const uint8_t c = b[0];
  switch (c) {
    case 0x0D:
      return Key(1, key::kEnter, extraMods);
    case 0x09:
      return Key(1, key::kTab, extraMods);
    case 0x08:
    case 0x7F:
      return Key(1, key::kBackspace, extraMods);
    case 0x00:
      return Key(1, ' ', extraMods | mod::kCtrl);
    default:
      break;
  }
  // Byte 0x03 gives 'a' + 3 - 1 = 'c' with Ctrl. Esc itself never gets here, as Decode handles it
  // both as first and as second byte.
  if (c < 0x1B) return Key(1, 'a' + c - 1u, extraMods | mod::kCtrl);
  if (c < 0x20) return Key(1, '\\' + c - 0x1Cu, extraMods | mod::kCtrl);
  const Utf8 u = DecodeUtf8(b);
  if (u.valid && u.length == 0) return timedOut ? Drop(b.size()) : Need();
  if (!u.valid) return Drop(u.length);
  if (u.cp >= 0x80 && u.cp < 0xA0) return Drop(u.length);  // C1 controls are no keys
  return TextKey(u.length, u.cp, extraMods);
}

// The parameters of a CSI: groups split by ';', each of sub-parameters split by ':'.
struct Params {
  static constexpr size_t kGroups = 8;
  static constexpr size_t kSubs = 8;
  std::array<std::array<uint32_t, kSubs>, kGroups> v{};
  std::array<size_t, kGroups> subs{};
  size_t groups = 0;
  bool overflow = false;

  // The fallback serves for a group or sub-parameter that is absent or was left empty.
  uint32_t Get(size_t group, size_t sub, uint32_t fallback) const {
    if (group >= groups || sub >= subs[group] || v[group][sub] == kMissing) return fallback;
    return v[group][sub];
  }
  bool Has(size_t group) const {
    return group < groups && subs[group] > 0 && v[group][0] != kMissing;
  }
};

// "97;5:3" gives two groups, {97} and {5, 3}. Empty input still gives one group with a missing
// value, so readers can ask for group 0 and get their fallback. On overflow the result is
// incomplete, and Csi drops the sequence.
Params ParseParams(std::span<const uint8_t> p) {
  Params out;
  out.groups = 1;
  out.subs[0] = 1;
  out.v[0][0] = kMissing;
  for (uint8_t c : p) {
    size_t& g = out.groups;
    if (c == ';') {
      if (g == Params::kGroups) {
        out.overflow = true;
        break;
      }
      ++g;
      out.subs[g - 1] = 1;
      out.v[g - 1][0] = kMissing;
    } else if (c == ':') {
      size_t& s = out.subs[g - 1];
      if (s == Params::kSubs) {
        out.overflow = true;
        break;
      }
      out.v[g - 1][s++] = kMissing;
    } else if (c >= '0' && c <= '9') {
      uint32_t& value = out.v[g - 1][out.subs[g - 1] - 1];
      if (value == kMissing) value = 0;
      value = std::min<uint32_t>(value * 10 + (c - '0'), kValueCap);
    } else {
      out.overflow = true;  // a private marker in the middle: not a form we read
      break;
    }
  }
  return out;
}

// The protocols send the modifier bits plus one: 5 means 4, which is Ctrl. The limit of 256 keeps
// the result in eight bits, and anything outside the range counts as no modifiers.
uint8_t Modifiers(const Params& p, size_t group = 1) {
  const uint32_t m = p.Get(group, 0, 1);
  return m >= 1 && m <= 256 ? static_cast<uint8_t>(m - 1) : 0;
}

// The action is the second sub-parameter of the modifier group: in "5:3" the 3 is a release.
KeyAction Action(const Params& p, size_t group = 1) {
  switch (p.Get(group, 1, 1)) {
    case 2:
      return KeyAction::Repeat;
    case 3:
      return KeyAction::Release;
    default:
      return KeyAction::Press;
  }
}

// The numbering skips 16 and 22, so each run of function keys needs its own base: 19 gives kF1 + 5
// + 2, which is F8. 0 means no known key.
uint32_t TildeKey(uint32_t n) {
  switch (n) {
    case 1:
    case 7:
      return key::kHome;
    case 2:
      return key::kInsert;
    case 3:
      return key::kDelete;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPageUp;
    case 6:
      return key::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key::kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key::kF1 + 5 + (n - 17);
    case 23:
    case 24:
      return key::kF1 + 10 + (n - 23);
    default:
      return 0;
  }
}

uint32_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    case 'E':
      return key::kKeypadBegin;
    case 'P':
      return key::kF1;
    case 'Q':
      return key::kF1 + 1;
    case 'R':
      return key::kF1 + 2;
    case 'S':
      return key::kF1 + 3;
    default:
      return 0;
  }
}

DecodeResult Mouse(size_t n, const Params& p, bool release) {
  if (p.groups != 3 || !p.Has(0) || !p.Has(1) || !p.Has(2)) return Drop(n);
  const uint32_t cb = p.Get(0, 0, 0);
  MouseEvent m;
  m.column = static_cast<int>(std::min<uint32_t>(p.Get(1, 0, 1), 10000));
  m.row = static_cast<int>(std::min<uint32_t>(p.Get(2, 0, 1), 10000));
  m.button = static_cast<int>(cb & 3u);
  m.mods = static_cast<uint8_t>(((cb & 4u) ? mod::kShift : 0) | ((cb & 8u) ? mod::kAlt : 0) |
                                ((cb & 16u) ? mod::kCtrl : 0));
  // The order of these tests matters. Motion without a button carries button 3, as in 32 + 3 = 35,
  // and would pass for a release if the motion bit were not tested first. Wheel code 65 is 64 + 1,
  // so button 1, wheel down.
  if (cb & 128u) return Drop(n);  // buttons 8 and up
  if (cb & 64u) {
    if (release) return Drop(n);
    m.action = MouseAction::Wheel;
  } else if (cb & 32u) {
    m.action = MouseAction::Motion;
  } else if (release || m.button == 3) {
    m.action = MouseAction::Release;  // X10 reports a release as button 3
  } else {
    m.action = MouseAction::Press;
  }
  DecodeResult r{DecodeStatus::Event, n, {}};
  r.event.kind = EventKind::Mouse;
  r.event.mouse = m;
  return r;
}

DecodeResult Csi(std::span<const uint8_t> b, bool timedOut) {
  // b starts with ESC [
  size_t i = 2;
  uint8_t leader = 0;
  if (i < b.size() && b[i] >= 0x3C && b[i] <= 0x3F) leader = b[i++];
  const size_t paramStart = i;
  // However the input was split into reads, a sequence too long is cut at the same byte.
  const size_t end = std::min(b.size(), kMaxSequence);
  while (i < end && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  const size_t paramEnd = i;
  while (i < end && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  const size_t interEnd = i;
  // Tested before the check for missing bytes, so an overlong sequence is dropped rather than
  // waited for.
  if (i >= kMaxSequence) return Drop(kMaxSequence);
  if (i >= b.size()) return timedOut ? Drop(b.size()) : Need();
  const uint8_t final = b[i];
  // The breaking byte is not counted, so the next call starts with it.
  if (final < 0x40 || final > 0x7E) return Drop(i);  // broken off by a control or Esc
  const size_t n = i + 1;
  const bool intermediates = interEnd != paramEnd;

  // X10 mouse: CSI M and three bytes, each value + 32.
  if (final == 'M' && leader == 0 && paramEnd == paramStart && !intermediates) {
    // These three bytes are data and may have any value, so they are taken by count and not
    // scanned for a final byte. Bytes 32, 33, 33 mean code 0 at column 1, row 1: a left press.
    if (b.size() < n + 3) return timedOut ? Drop(b.size()) : Need();
    Params p;
    p.groups = 3;
    p.subs = {1, 1, 1};
    p.v[0][0] = b[n] >= 32 ? b[n] - 32u : 0;
    p.v[1][0] = b[n + 1] > 32 ? b[n + 1] - 32u : 1;
    p.v[2][0] = b[n + 2] > 32 ? b[n + 2] - 32u : 1;
    return Mouse(n + 3, p, false);
  }

  const Params p = ParseParams(b.subspan(paramStart, paramEnd - paramStart));
  if (p.overflow || intermediates) return Drop(n);

  if (leader == '<') {
    if (final == 'M' || final == 'm') return Mouse(n, p, final == 'm');
    return Drop(n);
  }
  if (leader == '?') {
    DecodeResult r{DecodeStatus::Event, n, {}};
    if (final == 'u') {
      r.event.kind = EventKind::KittyFlags;
      r.event.flags = static_cast<int>(std::min<uint32_t>(p.Get(0, 0, 0), 0xFFFF));
      return r;
    }
    if (final == 'c') {
      r.event.kind = EventKind::DeviceAttributes;
      return r;
    }
    return Drop(n);
  }
  if (leader != 0) return Drop(n);

  if (final == 'u') {
    if (!p.Has(0)) return Drop(n);
    const uint32_t code = p.Get(0, 0, 0);
    if (code > 0x10FFFF) return Drop(n);
    // CSI 97;2;65u is key 'a' with Shift and text 'A'. Control characters are cleared from the
    // text, so what remains there is a printable code point or 0.
    KeyEvent k;
    k.key = code;
    k.mods = Modifiers(p);
    k.action = Action(p);
    k.text = p.Get(2, 0, 0);
    if (k.text > 0x10FFFF || (k.text > 0 && k.text < 0x20) || (k.text >= 0x7F && k.text < 0xA0)) {
      k.text = 0;
    }
    return KeyResult(n, k);
  }
  if (final == '~') {
    const uint32_t number = p.Get(0, 0, 0);
    if (number == 27 && p.Has(2)) {  // xterm's modifyOtherKeys form: CSI 27;mods;code~
      const uint32_t code = p.Get(2, 0, 0);
      if (code > 0x10FFFF) return Drop(n);
      const uint8_t mods = Modifiers(p);
      if (code >= 0x20 && code != 0x7F && (code < 0x80 || code >= 0xA0)) {
        // With Ctrl or Alt the code names the key but types no character, so text stays 0.
        return Key(n, code, mods, (mods & (mod::kCtrl | mod::kAlt)) ? 0 : code);
      }
      return Key(n, code, mods);
    }
    const uint32_t k = TildeKey(number);
    if (k == 0) return Drop(n);
    return Key(n, k, Modifiers(p), 0, Action(p));
  }
  if (final == 'Z') return Key(n, key::kTab, mod::kShift);
  if (const uint32_t k = LetterKey(final); k != 0) {
    // CSI 1;5A is Ctrl+Up. Another first value means the letter ends some other report, as in CSI
    // 12;40R.
    if (p.Has(0) && p.Get(0, 0, 1) != 1) return Drop(n);
    return Key(n, k, Modifiers(p), 0, Action(p));
  }
  return Drop(n);
}

DecodeResult Ss3(std::span<const uint8_t> b, bool timedOut) {
  // b starts with ESC O; a few terminals put a modifier digit before the final.
  size_t i = 2;
  uint8_t mods = 0;
  // The digit is sent plus one, like the CSI modifiers: ESC O 5 P is Ctrl+F1. At most four digits
  // are read, and the last one counts.
  while (i < b.size() && b[i] >= '0' && b[i] <= '9' && i < 6) {
    mods = static_cast<uint8_t>(b[i] - '0' > 0 ? b[i] - '0' - 1 : 0);
    ++i;
  }
  if (i >= b.size()) return timedOut ? Drop(b.size()) : Need();
  const uint8_t final = b[i];
  if (final < 0x40 || final > 0x7E) return Drop(i);
  if (final == 'M') return Key(i + 1, key::kKeypadEnter, mods);
  if (const uint32_t k = LetterKey(final); k != 0) return Key(i + 1, k, mods);
  return Drop(i + 1);
}

// OSC, DCS, APC, PM and SOS strings run to BEL or ST; nothing in them is for us.
DecodeResult ControlString(std::span<const uint8_t> b, bool timedOut) {
  for (size_t i = 2; i < b.size(); ++i) {
    if (b[i] == 0x07) return Drop(i + 1);
    if (b[i] == kEscByte) {
      // An Esc at the end of the buffer may be the first half of ST, so its second byte must come
      // before this is decided.
      if (i + 1 >= b.size()) break;
      // Any other byte after the Esc means the string was broken off; the Esc is left to start the
      // next sequence.
      return Drop(b[i + 1] == '\\' ? i + 2 : i);
    }
    if (i + 1 >= kMaxSequence) return Drop(i + 1);
  }
  return timedOut ? Drop(b.size()) : Need();
}

}  // namespace

DecodeResult Decode(std::span<const uint8_t> b, bool timedOut) {
  if (b.empty()) return Need();
  if (b[0] != kEscByte) return DecodePlain(b, timedOut, 0);
  if (b.size() == 1) return timedOut ? Key(1, key::kEsc) : Need();
  switch (b[1]) {
    case '[':
      return Csi(b, timedOut);
    case 'O':
      // ESC O alone can be the start of SS3 or a typed Alt+Shift+O; the timeout settles it as the
      // typed key.
      if (b.size() == 2 && timedOut) return TextKey(2, 'O', mod::kAlt);
      return Ss3(b, timedOut);
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X':
      return ControlString(b, timedOut);
    case kEscByte:
      // Uses up the first Esc only, so the second can still open a sequence, such as that of an
      // arrow key.
      return Key(1, key::kEsc);
    default:
      break;
  }
  // Esc before a key is that key with Alt.
  DecodeResult inner = DecodePlain(b.subspan(1), timedOut, mod::kAlt);
  // Counts the Esc that subspan(1) cut off: ESC x gives 1 from DecodePlain and 2 here. NeedMore
  // keeps length 0, as nothing is used up.
  if (inner.status != DecodeStatus::NeedMore) ++inner.length;
  return inner;
}

}  // namespace host::terminal
