/*
 * Checks Decode, which looks at the front of a byte buffer and says whether it holds an event, a
 * sequence to drop, or too little to tell, and how many bytes that takes up. One table pairs byte
 * strings with the event each must give. The first two tests walk it, once with whole sequences
 * and once with each of their proper prefixes. The other tests cover input that has no place in
 * that table: a lone Esc, sequences to discard and ones that never finish. Decode's second
 * argument says whether the wait for more bytes has run out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/decoder.h"

namespace {

using namespace host;
using namespace host::terminal;

// The span only points into s, so the string must outlive it. A literal passed straight in becomes
// a temporary that lives until the end of the full expression, long enough for the Decode call
// around it.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The parameters run key, mods, text, but KeyEvent is filled as key, text, mods. Text 0 stands for
// a key that brings no character.
InputEvent K(uint32_t key, uint8_t mods = 0, uint32_t text = 0, KeyAction a = KeyAction::Press) {
  InputEvent e;
  e.kind = EventKind::Key;
  e.key = {key, text, mods, a};
  return e;
}
// Only for characters whose key and text are the same code point. 'A' does not qualify: its key is
// 'a' with Shift and its text is 'A'.
InputEvent T(uint32_t cp) {
  return K(cp, 0, cp);
}
// Column and row count from 1, as the terminal reports them. Button 3 means that no particular
// button is named.
InputEvent M(MouseAction a, int button, int column, int row, uint8_t mods = 0) {
  InputEvent e;
  e.kind = EventKind::Mouse;
  e.mouse = {a, button, column, row, mods};
  return e;
}
// Flags matter for the KittyFlags answer; the DeviceAttributes rows leave them 0 whatever numbers
// the terminal listed.
InputEvent Reply(EventKind kind, int flags = 0) {
  InputEvent e;
  e.kind = kind;
  e.flags = flags;
  return e;
}

struct Case {
  std::string bytes;
  InputEvent event;
};

// A row must hold one whole sequence, and no shorter start of it may be complete in itself, or the
// prefix test fails. Lone Esc is therefore left out: alone it needs more, and with the "z"
// appended it becomes Alt+z. Kitty modifiers are sent plus one, so 69 is 68 = 64 + 4, Caps Lock
// and Ctrl. In mouse reports 35 is 32 for motion plus button 3. The old form adds 32 to each byte:
// in "#5+" 35, 53 and 43 give 3, 21 and 11.
const std::vector<Case>& Sequences() {
  static const std::vector<Case> cases = {
      // Text and C0 keys.
      {"a", T('a')},
      {"A", K('a', mod::kShift, 'A')},
      {"~", T('~')},
      {" ", T(' ')},
      {"\r", K(key::kEnter)},
      {"\t", K(key::kTab)},
      {"\x7f", K(key::kBackspace)},
      {"\x08", K(key::kBackspace)},
      {"\x03", K('c', mod::kCtrl)},
      {"\x1a", K('z', mod::kCtrl)},
      {"\n", K('j', mod::kCtrl)},
      {"\xc3\xa9", T(0xE9)},
      {"\xe7\xa1\xac", T(0x786C)},
      {"\xf0\x9f\x98\x80", T(0x1F600)},
      {"\x1bx", K('x', mod::kAlt, 'x')},
      {"\x1b\r", K(key::kEnter, mod::kAlt)},
      // Legacy CSI and SS3 keys.
      {"\x1b[A", K(key::kUp)},
      {"\x1b[B", K(key::kDown)},
      {"\x1b[C", K(key::kRight)},
      {"\x1b[D", K(key::kLeft)},
      {"\x1bOA", K(key::kUp)},
      {"\x1bOD", K(key::kLeft)},
      {"\x1b[H", K(key::kHome)},
      {"\x1b[F", K(key::kEnd)},
      {"\x1b[1~", K(key::kHome)},
      {"\x1b[4~", K(key::kEnd)},
      {"\x1b[1;5A", K(key::kUp, mod::kCtrl)},
      {"\x1b[1;2D", K(key::kLeft, mod::kShift)},
      {"\x1b[2~", K(key::kInsert)},
      {"\x1b[3~", K(key::kDelete)},
      {"\x1b[5~", K(key::kPageUp)},
      {"\x1b[6~", K(key::kPageDown)},
      {"\x1b[5;5~", K(key::kPageUp, mod::kCtrl)},
      {"\x1bOP", K(key::kF1)},
      {"\x1bOS", K(key::kF1 + 3)},
      {"\x1b[15~", K(key::kF1 + 4)},
      {"\x1b[21~", K(key::kF1 + 9)},
      {"\x1b[24~", K(key::kF1 + 11)},
      {"\x1bOQ", K(key::kF1 + 1)},
      {"\x1bOR", K(key::kF1 + 2)},
      {"\x1b[15;2~", K(key::kF1 + 4, mod::kShift)},
      {"\x1b[15;5~", K(key::kF1 + 4, mod::kCtrl)},
      {"\x1b[1;2P", K(key::kF1, mod::kShift)},
      {"\x1bOM", K(key::kKeypadEnter)},
      {"\x1b[Z", K(key::kTab, mod::kShift)},
      {"\x1b[27;5;99~", K('c', mod::kCtrl)},
      // Kitty key events.
      {"\x1b[13u", K(key::kEnter)},
      {"\x1b[13;1:3u", K(key::kEnter, 0, 0, KeyAction::Release)},
      {"\x1b[13;1:2u", K(key::kEnter, 0, 0, KeyAction::Repeat)},
      {"\x1b[27u", K(key::kEsc)},
      {"\x1b[127u", K(key::kBackspace)},
      {"\x1b[9u", K(key::kTab)},
      {"\x1b[99;5u", K('c', mod::kCtrl)},
      {"\x1b[99;69u", K('c', mod::kCtrl | mod::kCapsLock)},
      {"\x1b[97;;97u", T('a')},
      {"\x1b[97;2;65u", K('a', mod::kShift, 'A')},
      {"\x1b[97:65;2;65u", K('a', mod::kShift, 'A')},
      {"\x1b[97;1:3u", K('a', 0, 0, KeyAction::Release)},
      {"\x1b[57414u", K(key::kKeypadEnter)},
      {"\x1b[57399;129;48u", K(key::kKeypad0, mod::kNumLock, '0')},
      {"\x1b[1;1:3A", K(key::kUp, 0, 0, KeyAction::Release)},
      {"\x1b[3;1:3~", K(key::kDelete, 0, 0, KeyAction::Release)},
      {"\x1b[1;1:2B", K(key::kDown, 0, 0, KeyAction::Repeat)},
      {"\x1b[P", K(key::kF1)},
      {"\x1b[1;1:3P", K(key::kF1, 0, 0, KeyAction::Release)},
      {"\x1b[13~", K(key::kF1 + 2)},
      {"\x1b[15;2~", K(key::kF1 + 4, mod::kShift)},
      {"\x1b[15;5:3~", K(key::kF1 + 4, mod::kCtrl, 0, KeyAction::Release)},
      {"\x1b[21;1:2~", K(key::kF1 + 9, 0, 0, KeyAction::Repeat)},
      {"\x1b[9;2u", K(key::kTab, mod::kShift)},
      // Mouse reports.
      {"\x1b[<0;21;11M", M(MouseAction::Press, 0, 21, 11)},
      {"\x1b[<0;21;11m", M(MouseAction::Release, 0, 21, 11)},
      {"\x1b[<2;80;25M", M(MouseAction::Press, 2, 80, 25)},
      {"\x1b[<1;1;1M", M(MouseAction::Press, 1, 1, 1)},
      {"\x1b[<35;5;6M", M(MouseAction::Motion, 3, 5, 6)},
      {"\x1b[<32;5;6M", M(MouseAction::Motion, 0, 5, 6)},
      {"\x1b[<64;5;6M", M(MouseAction::Wheel, 0, 5, 6)},
      {"\x1b[<16;3;4M", M(MouseAction::Press, 0, 3, 4, mod::kCtrl)},
      {"\x1b[<0;300;200M", M(MouseAction::Press, 0, 300, 200)},
      {std::string("\x1b[M !!"), M(MouseAction::Press, 0, 1, 1)},
      {std::string("\x1b[M#5+"), M(MouseAction::Release, 3, 21, 11)},
      // Answers to the host's queries.
      {"\x1b[?27u", Reply(EventKind::KittyFlags, 27)},
      {"\x1b[?0u", Reply(EventKind::KittyFlags, 0)},
      {"\x1b[?1;2c", Reply(EventKind::DeviceAttributes)},
      {"\x1b[?62;22;52c", Reply(EventKind::DeviceAttributes)},
  };
  return cases;
}

TEST(TerminalDecoder, EachSequenceGivesItsEventAndNoMoreBytes) {
  for (const Case& c : Sequences()) {
    // What follows is nothing, a plain character or a new sequence; none of them may alter the
    // event or be counted in its length.
    for (const std::string& after : {std::string(), std::string("z"), std::string("\x1b[A")}) {
      const std::string input = c.bytes + after;
      const DecodeResult r = Decode(Bytes(input), false);
      // Length and event mean nothing without an Event status, so a failure here ends the test.
      ASSERT_EQ(r.status, DecodeStatus::Event) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(r.length, c.bytes.size()) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(r.event, c.event) << ::testing::PrintToString(c.bytes);
    }
    // A complete sequence does not change when the wait for more has run out.
    const DecodeResult timed = Decode(Bytes(c.bytes), true);
    EXPECT_EQ(timed.status, DecodeStatus::Event);
    EXPECT_EQ(timed.event, c.event) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TerminalDecoder, EveryPrefixNeedsMoreUntilTheWaitRunsOut) {
  for (const Case& c : Sequences()) {
    // Stops one byte short of the whole, so "\x1b[A" is tried as "\x1b" and "\x1b[", and one-byte
    // rows are not tried at all.
    for (size_t n = 1; n < c.bytes.size(); ++n) {
      const std::string prefix = c.bytes.substr(0, n);
      const DecodeResult r = Decode(Bytes(prefix), false);
      EXPECT_EQ(r.status, DecodeStatus::NeedMore) << ::testing::PrintToString(prefix);
      // Once no more is coming, a prefix is settled without reading past itself.
      const DecodeResult timed = Decode(Bytes(prefix), true);
      EXPECT_NE(timed.status, DecodeStatus::NeedMore) << ::testing::PrintToString(prefix);
      // At least one byte must go, or a caller that skips length bytes would loop on the same
      // input forever.
      EXPECT_GE(timed.length, 1u);
      EXPECT_LE(timed.length, n);
    }
  }
}

TEST(TerminalDecoder, LoneEscIsTheEscKeyOnlyAfterTheWait) {
  EXPECT_EQ(Decode(Bytes("\x1b"), false).status, DecodeStatus::NeedMore);
  const DecodeResult r = Decode(Bytes("\x1b"), true);
  EXPECT_EQ(r.status, DecodeStatus::Event);
  EXPECT_EQ(r.event, K(key::kEsc));
  // Two Escs: the first is a key of its own, the second begins again.
  const DecodeResult two = Decode(Bytes("\x1b\x1b[A"), false);
  // The second Esc settles the first even while more may come. The three bytes left over are a
  // whole Up key for the next call.
  EXPECT_EQ(two.length, 1u);
  EXPECT_EQ(two.event, K(key::kEsc));
}

TEST(TerminalDecoder, WhatIsNotOursIsDroppedWhole) {
  // 303 bytes in all, yet the length expected below is kMaxSequence: the decoder gives up at that
  // bound rather than look for the final byte without end.
  const std::string longCsi = "\x1b[" + std::string(300, '1') + "u";
  // Each number is how many bytes go. Too few would let the tail of a report through as typed
  // keys; too many would swallow real input. Malformed UTF-8 therefore loses one byte at a time:
  // after "\xc3(" the "(" is still there to be read. U+0085 is well formed, so both its bytes go.
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"\x1b[200~", 6},                        // bracketed paste marks
      {"\x1b[I", 3},                           // focus
      {"\x1b[?1;2$y", 8},                      // a mode report
      {"\x1b[1;2;3;4;5;6;7;8;9;10u", 23},      // more groups than any form has
      {"\x1b[<0;1M", 7},                       // a mouse report short of a field
      {"\x1b[<128;1;1M", 11},                  // buttons 8 and up
      {"\x1b[99999999999u", 14},               // no such code point
      {"\x1b]11;rgb:0000/0000/0000\x07", 24},  // OSC answered with BEL
      {"\x1bP1$r0m\x1b\\", 9},                 // DCS answered with ST
      {"\x1b[1\x1b[A", 3},                     // broken off by a new sequence
      {"\xff", 1},
      {"\x80", 1},
      {"\xc3(", 1},
      {"\xc0\x80", 1},          // overlong
      {"\xed\xa0\x80", 1},      // surrogate
      {"\xf4\x90\x80\x80", 1},  // past U+10FFFF
      {"\xc2\x85", 2},          // a C1 control is no key
      {longCsi, kMaxSequence},
  };
  for (const auto& [bytes, length] : cases) {
    const DecodeResult r = Decode(Bytes(bytes), false);
    EXPECT_EQ(r.status, DecodeStatus::NotOurs) << ::testing::PrintToString(bytes);
    EXPECT_EQ(r.length, length) << ::testing::PrintToString(bytes);
  }
}

TEST(TerminalDecoder, UnfinishedSequencesAreDroppedAfterTheWait) {
  // A CSI without its final byte, two bytes of a three-byte character, an OSC without its
  // terminator and a mouse report cut short.
  for (const std::string& s : {std::string("\x1b[1;5"), std::string("\xe7\xa1"),
                               std::string("\x1b]52;c;"), std::string("\x1b[<0;12")}) {
    EXPECT_EQ(Decode(Bytes(s), false).status, DecodeStatus::NeedMore);
    const DecodeResult r = Decode(Bytes(s), true);
    EXPECT_EQ(r.status, DecodeStatus::NotOurs) << ::testing::PrintToString(s);
    // The whole remainder goes at once, so that no part of it, such as "1;5", turns up as typed
    // text.
    EXPECT_EQ(r.length, s.size());
  }
}

}  // namespace
