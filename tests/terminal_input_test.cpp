// Terminal keys and mouse reports as the PC's keyboard buffer, port 60h and mouse driver
// see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/bios_keys.h"
#include "host/input_router.h"
#include "pc/machine.h"

namespace {

using namespace host;

// Takes mods before text, the reverse of the order in KeyEvent.
KeyEvent Key(uint32_t key, uint8_t mods = 0, uint32_t text = 0, KeyAction a = KeyAction::Press) {
  return {key, text, mods, a};
}

// A stroke is the character and the scan code, with character 0 for keys that have none. Text from
// the terminal is used when there is any, so Shift+1 gives '!' with the scan code of the 1 key.
// Without text, Shift or Caps Lock makes the capital. F5 shows how function keys are numbered: 59
// + 4 plain, 84 + 4 with Shift, 94 + 4 with Ctrl and 104 + 4 with Alt; two of these modifiers
// together give nothing.
TEST(TerminalBiosKeys, KeysBecomeTheEntriesAPcKeyboardMakes) {
  struct Case {
    KeyEvent key;
    // Empty when the key must put nothing in the keyboard buffer, as for releases.
    std::optional<pc::KeyStroke> stroke;
  };
  const std::vector<Case> cases = {
      {Key(key::kEnter), pc::KeyStroke{13, 0x1C}},
      {Key(key::kKeypadEnter), pc::KeyStroke{13, 0x1C}},
      {Key(key::kEsc), pc::KeyStroke{27, 0x01}},
      {Key(key::kBackspace), pc::KeyStroke{8, 0x0E}},
      {Key('a', 0, 'a'), pc::KeyStroke{'a', 0x1E}},
      {Key('a', mod::kShift, 'A'), pc::KeyStroke{'A', 0x1E}},
      {Key('a', mod::kShift), pc::KeyStroke{'A', 0x1E}},  // no text sent
      {Key('a', mod::kCapsLock), pc::KeyStroke{'A', 0x1E}},
      {Key('1', mod::kShift, '!'), pc::KeyStroke{'!', 0x02}},
      {Key(' ', 0, ' '), pc::KeyStroke{' ', 0x39}},
      {Key('~', 0, '~'), pc::KeyStroke{'~', 0x29}},
      {Key('/', 0, '/'), pc::KeyStroke{'/', 0x35}},
      {Key(key::kKeypad0 + 7, mod::kNumLock, '7'), pc::KeyStroke{'7', 0x08}},
      {Key(key::kUp), pc::KeyStroke{0, 72}},
      {Key(key::kDown), pc::KeyStroke{0, 80}},
      {Key(key::kLeft), pc::KeyStroke{0, 75}},
      {Key(key::kRight), pc::KeyStroke{0, 77}},
      {Key(key::kPageUp), pc::KeyStroke{0, 73}},
      {Key(key::kPageDown), pc::KeyStroke{0, 81}},
      {Key(key::kDelete), pc::KeyStroke{0, 83}},
      {Key(key::kKeypadUp), pc::KeyStroke{0, 72}},
      {Key(key::kKeypadDelete), pc::KeyStroke{0, 83}},
      {Key(key::kUp, mod::kShift), pc::KeyStroke{0, 72}},
      {Key(key::kUp, 0, 0, KeyAction::Repeat), pc::KeyStroke{0, 72}},
      {Key(key::kUp, 0, 0, KeyAction::Release), std::nullopt},
      {Key('a', 0, 0, KeyAction::Release), std::nullopt},
      {Key('x', mod::kAlt, 'x'), std::nullopt},
      {Key('a', mod::kCtrl), std::nullopt},
      {Key(key::kUp, mod::kCtrl), std::nullopt},
      {Key(key::kTab), pc::KeyStroke{9, 0x0F}},
      {Key(key::kTab, mod::kShift), pc::KeyStroke{0, 0x0F}},
      {Key(key::kF1), pc::KeyStroke{0, 59}},
      {Key(key::kF1 + 1), pc::KeyStroke{0, 60}},
      {Key(key::kF1 + 4), pc::KeyStroke{0, 63}},
      {Key(key::kF1 + 9), pc::KeyStroke{0, 68}},
      {Key(key::kF1 + 4, mod::kShift), pc::KeyStroke{0, 88}},
      {Key(key::kF1 + 4, mod::kCtrl), pc::KeyStroke{0, 98}},
      {Key(key::kF1 + 4, mod::kAlt), pc::KeyStroke{0, 108}},
      {Key(key::kF1 + 4, mod::kCtrl | mod::kNumLock), pc::KeyStroke{0, 98}},
      {Key(key::kF1 + 4, mod::kCtrl | mod::kShift), std::nullopt},
      {Key(key::kF1 + 4, mod::kShift, 0, KeyAction::Release), std::nullopt},
      {Key(0xE9, 0, 0xE9), std::nullopt},  // no such key on the PC's keyboard
      {Key(0x786C, 0, 0x786C), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BiosKeyFor(c.key), c.stroke) << "key " << c.key.key << " mods " << int(c.key.mods);
  }
  EXPECT_TRUE(IsInterrupt(Key('c', mod::kCtrl)));
  // Lock keys do not count as modifiers here, so Ctrl+C still interrupts with Num Lock on, whereas
  // Shift and Alt held with it make it another key.
  EXPECT_TRUE(IsInterrupt(Key('c', mod::kCtrl | mod::kNumLock)));
  EXPECT_FALSE(IsInterrupt(Key('c', mod::kCtrl | mod::kShift | mod::kAlt)));
  EXPECT_FALSE(IsInterrupt(Key('c', 0, 'c')));
  EXPECT_TRUE(IsSuspend(Key('z', mod::kCtrl)));
}

// The router against a machine, as a program that polls would drive it.
class TerminalRouter : public ::testing::Test {
 protected:
  // Sets no modifiers and leaves kind at its default, which has to be Key. The action comes before
  // the text here, unlike in Key().
  static InputEvent KeyIn(uint32_t key, KeyAction a = KeyAction::Press, uint32_t text = 0) {
    InputEvent e;
    e.key = {key, text, 0, a};
    return e;
  }
  static InputEvent MouseIn(MouseAction a, int button, int column, int row) {
    InputEvent e;
    e.kind = EventKind::Mouse;
    e.mouse = {a, button, column, row, 0};
    return e;
  }
  // A poll of a program that has settled, and one just after something new.
  bool Settled() { return router.Pump(machine, nowMs, InputRouter::kSettlePolls); }
  // One poll short of the count at which the router takes the program to have settled. Pump
  // returns true when it passed something on to the machine.
  bool Unsettled() { return router.Pump(machine, nowMs, InputRouter::kSettlePolls - 1); }
  // Takes the strokes out oldest first, as a program reading the keyboard would. It also makes
  // room in the buffer, which the router needs before it can deliver keys that still wait.
  std::vector<pc::KeyStroke> Drain() {
    std::vector<pc::KeyStroke> keys;
    while (!machine.keyboard().Empty()) keys.push_back(machine.keyboardForService().Pop());
    return keys;
  }

  pc::Machine machine;
  InputRouter router;
  // The only clock the router sees in these tests. It stands still unless a test moves it, so
  // timed releases happen just where a test asks for them.
  uint64_t nowMs = 1000;
};

TEST_F(TerminalRouter, KittyEnterPressAndReleaseTogetherAreBothSeen) {
  // The terminal reports releases itself, so the router goes by those events and sets no deadline.
  router.SetKeyReleases(true);
  router.Take(KeyIn(key::kEnter), nowMs);
  router.Take(KeyIn(key::kEnter, KeyAction::Repeat), nowMs);  // held: still one press
  router.Take(KeyIn(key::kEnter, KeyAction::Release), nowMs);
  // Take only queues; the machine changes in Pump. 0x9C is Enter's scan code 0x1C with the release
  // bit 0x80 set, and is also what a new machine reads.
  EXPECT_EQ(machine.keyboard().Port60(), 0x9C);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x1C);
  // One stroke, although a press and a repeat were taken.
  EXPECT_EQ(Drain(), (std::vector<pc::KeyStroke>{{13, 0x1C}}));
  // The release waits until the program has polled port 60h and found Enter down.
  EXPECT_FALSE(Unsettled());
  nowMs += 10'000;  // no timer in this mode
  EXPECT_FALSE(Unsettled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x1C);
  EXPECT_TRUE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x9C);
  EXPECT_EQ(router.NextDeadline(), InputRouter::kNoDeadline);
}

TEST_F(TerminalRouter, LegacyEnterIsReleasedAShortTimeAfterItsPress) {
  router.Take(KeyIn(key::kEnter), nowMs);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x1C);
  // With no release event to wait for, the router makes one up and says when it falls due, so that
  // the caller knows when to pump again.
  EXPECT_EQ(router.NextDeadline(), nowMs + InputRouter::kEnterHoldMs);
  nowMs += InputRouter::kEnterHoldMs - 1;
  // A settled program is not enough: one millisecond early the release is still held back.
  EXPECT_FALSE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x1C);
  nowMs += 1;
  EXPECT_TRUE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x9C);
  EXPECT_EQ(Drain(), (std::vector<pc::KeyStroke>{{13, 0x1C}}));
  EXPECT_EQ(router.NextDeadline(), InputRouter::kNoDeadline);
}

// Without release events a held Enter arrives as a press, a pause (the terminal's repeat
// delay) and then Enters every 30-40 ms. The program must see one press and one release
// for a held key, and every press a person makes, however quick.
TEST_F(TerminalRouter, LegacyHeldEnterIsOnePressWhileQuickPressesAllCount) {
  struct Case {
    const char* name;
    std::vector<uint64_t> enterAtMs;
    int presses;
  };
  // Times of a key held down: the press, then the first repeat after delay, then one every 33 ms.
  // held(0, 500, 1500) gives 0, 500, 533 and so on up to 1490.
  const auto held = [](uint64_t from, uint64_t delay, uint64_t until) {
    std::vector<uint64_t> t{from};
    for (uint64_t at = from + delay; at <= until; at += 33) t.push_back(at);
    return t;
  };
  auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The gap alone does not decide. 500 ms after a first press is the start of repeating, but in
  // "held, let go, pressed" the repeats end at 995 and the Enter at 1400, only 405 ms later, is a
  // new press. At the short end, a second Enter after 200 ms counts, while one after 250 ms with
  // repeats behind it does not.
  const Case cases[] = {
      {"held a second", held(0, 500, 1500), 1},
      {"held with a short repeat delay", held(0, 250, 1200), 1},
      {"held with a long repeat delay", held(0, 660, 1700), 1},
      {"quick second press", {0, 200}, 2},
      {"three quick presses", {0, 120, 260}, 3},
      {"press after a pause", {0, 1500}, 2},
      {"pasted all at once", {0, 0, 0, 0, 0}, 1},
      {"held, let go, pressed", join(held(0, 500, 1000), {1400}), 2},
      {"held twice", join(held(0, 500, 1000), held(1400, 500, 2400)), 2},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that no key state or timing carries over from the one before.
    pc::Machine m;
    InputRouter r;
    std::vector<uint8_t> portChanges;
    uint8_t last = m.keyboard().Port60();
    size_t next = 0;
    // Runs two seconds past the last Enter, to let the final release fall due and to catch a press
    // delivered late.
    const uint64_t end = c.enterAtMs.back() + 2000;
    for (uint64_t t = 0; t <= end; ++t) {
      // A loop, since several Enters may share a millisecond: the pasted case has five at time 0.
      while (next < c.enterAtMs.size() && c.enterAtMs[next] == t) {
        r.Take(KeyIn(key::kEnter), t);
        ++next;
      }
      r.Pump(m, t, InputRouter::kSettlePolls);
      // Only changes are kept, so a key that stays down for many polls leaves a single 0x1C.
      if (m.keyboard().Port60() != last) portChanges.push_back(last = m.keyboard().Port60());
    }
    int keys = 0;
    while (!m.keyboard().Empty()) keys += m.keyboardForService().Pop().ascii == 13;
    EXPECT_EQ(keys, c.presses) << c.name;
    std::vector<uint8_t> expected;
    // Each press must show as down and then up. Two presses with no release between them would
    // read as one long 0x1C and fail here, even if the buffer held both strokes.
    for (int i = 0; i < c.presses; ++i) expected.insert(expected.end(), {0x1C, 0x9C});
    EXPECT_EQ(portChanges, expected) << c.name;
    // Repeats that were judged to be the same press must be gone, not left to come out later.
    EXPECT_FALSE(r.Queued()) << c.name;
  }
}

// The clock does not move, so it is the next key and not the deadline that brings the release
// forward.
TEST_F(TerminalRouter, LegacyKeyAfterEnterReleasesEnterFirst) {
  router.Take(KeyIn(key::kEnter), nowMs);
  ASSERT_TRUE(Settled());
  router.Take(KeyIn('5', KeyAction::Press, '5'), nowMs);
  // The '5' stays behind the release as well, or it would overtake it.
  EXPECT_FALSE(Unsettled());  // the release must wait for the program to settle
  // A single pump delivers both the release and the '5' behind it.
  EXPECT_TRUE(Settled());
  EXPECT_EQ(machine.keyboard().Port60(), 0x9C);
  EXPECT_EQ(Drain(), (std::vector<pc::KeyStroke>{{13, 0x1C}, {'5', 0x06}}));
}

TEST_F(TerminalRouter, KeysBeyondTheBiosBufferWaitInOrder) {
  // More than the BIOS buffer holds; the letters run from 'a' to 't', so any loss or change of
  // order shows.
  for (int i = 0; i < 20; ++i)
    router.Take(
        KeyIn('a' + static_cast<uint32_t>(i), KeyAction::Press, 'a' + static_cast<uint32_t>(i)),
        nowMs);
  EXPECT_TRUE(Unsettled());  // plain keys need no settling
  EXPECT_TRUE(machine.keyboard().Full());
  EXPECT_TRUE(router.Queued());
  // With the buffer full nothing can move, however settled the program is.
  EXPECT_FALSE(Settled());
  std::vector<pc::KeyStroke> all = Drain();
  EXPECT_TRUE(Settled());
  EXPECT_FALSE(router.Queued());
  for (const pc::KeyStroke& k : Drain()) all.push_back(k);
  // Must hold before the loop below indexes 20 entries.
  ASSERT_EQ(all.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(all[static_cast<size_t>(i)].ascii, 'a' + i);
}

TEST_F(TerminalRouter, AHugePasteIsHeldOnlyUpToABound) {
  // The last 100 go past the bound and must be dropped, which the exact count at the end confirms.
  for (size_t i = 0; i < InputRouter::kMaxQueued + 100; ++i)
    router.Take(KeyIn('x', KeyAction::Press, 'x'), nowMs);
  // Past the bound an Enter is dropped too, press and release, so port 60h never stays
  // down.
  router.Take(KeyIn(key::kEnter), nowMs);
  // Switched on only now, so that the release of the dropped Enter arrives as an event of its own,
  // with no press waiting to match it.
  router.SetKeyReleases(true);
  router.Take(KeyIn(key::kEnter, KeyAction::Release), nowMs);
  size_t delivered = 0;
  bool sawEnter = false;
  // The pass limit ends the test with a failed count, rather than a hang, should the queue never
  // empty.
  for (int pass = 0; pass < 10000 && router.Queued(); ++pass) {
    Settled();
    // Emptied on every pass, since a full buffer would stop the router from delivering the rest.
    for (const pc::KeyStroke& k : Drain()) {
      ++delivered;
      sawEnter = sawEnter || k.ascii == 13;
    }
  }
  EXPECT_EQ(delivered, InputRouter::kMaxQueued);
  EXPECT_FALSE(sawEnter);
  EXPECT_EQ(machine.keyboard().Port60(), 0x9C);
}

// A paste of 100 000 Enters, with or without release events, and as many clicks: what
// waits stays within its bound, and the Enters are one press, not thousands replayed.
TEST_F(TerminalRouter, PastedEntersAndClicksKeepTheQueueBounded) {
  constexpr int kPasted = 100'000;
  for (const bool kitty : {false, true}) {
    pc::Machine m;
    InputRouter r;
    r.SetKeyReleases(kitty);
    size_t most = 0;
    for (int i = 0; i < kPasted; ++i) {
      r.Take(KeyIn(key::kEnter), nowMs);
      if (kitty) r.Take(KeyIn(key::kEnter, KeyAction::Release), nowMs);
      most = std::max(most, r.QueuedCount());
      // An occasional poll lets some presses through during the paste. The time stays at nowMs, so
      // no legacy release can fall due before the loop below.
      if (i % 1000 == 0) r.Pump(m, nowMs, InputRouter::kSettlePolls);
    }
    // With release events each press the program has seen is a real one; those it has
    // not seen yet fold into one.
    EXPECT_LE(most, 3u) << (kitty ? "kitty" : "legacy");
    // Steps through a second one millisecond at a time, for the last release to fall due and be
    // delivered.
    for (uint64_t t = nowMs; t < nowMs + 1000; ++t) r.Pump(m, t, InputRouter::kSettlePolls);
    int keys = 0;
    while (!m.keyboard().Empty()) keys += m.keyboardForService().Pop().ascii == 13;
    // With release events the number depends on how many presses were polled in between, so only
    // the lower limit is fixed.
    EXPECT_GE(keys, 1);
    if (!kitty) {
      EXPECT_EQ(keys, 1);
    }
    EXPECT_EQ(m.keyboard().Port60(), 0x9C);
  }
  size_t most = 0;
  for (int i = 0; i < kPasted; ++i) {
    // The column changes with every click, so each one also moves the pointer and cannot pass for
    // a repeat of the one before. Nothing is pumped meanwhile, so all that is kept stays queued.
    router.Take(MouseIn(MouseAction::Press, 0, 1 + i % 80, 1), nowMs);
    router.Take(MouseIn(MouseAction::Release, 0, 1 + i % 80, 1), nowMs);
    most = std::max(most, router.QueuedCount());
  }
  // A click can take three steps, a move, a press and a release, as the next test shows.
  EXPECT_LE(most, 3 * InputRouter::kMaxQueued);
  // Pumps until nothing more is delivered.
  while (Settled()) {
  }
  EXPECT_EQ(machine.mouse().ButtonWord(), 0);  // nothing left held down
}

TEST_F(TerminalRouter, ClickInOneReadLandsInDriverUnitsAndIsCounted) {
  router.Take(MouseIn(MouseAction::Motion, 3, 5, 5), nowMs);
  router.Take(MouseIn(MouseAction::Press, 0, 21, 11), nowMs);
  router.Take(MouseIn(MouseAction::Release, 0, 21, 11), nowMs);
  EXPECT_TRUE(Settled());  // the pointer moves
  // Cells count from 1 and are 8 units wide and high: (21 - 1) * 8 = 160 and (11 - 1) * 8 = 80.
  // The earlier motion to cell 5,5 is not seen as a stop of its own.
  EXPECT_EQ(machine.mouse().X(), 160);
  EXPECT_EQ(machine.mouse().Y(), 80);
  EXPECT_EQ(machine.mouse().ButtonWord(), 0);
  // The press waits for the program to settle again after the move, so that a program that polls
  // sees the pointer arrive before the button goes down.
  EXPECT_FALSE(Unsettled());
  EXPECT_TRUE(Settled());  // the press, seen on its own
  EXPECT_EQ(machine.mouse().ButtonWord(), 1);
  EXPECT_TRUE(Settled());  // the release
  EXPECT_EQ(machine.mouse().ButtonWord(), 0);
  pc::MouseDriver& driver = machine.mouseForService();
  // The driver counts edges apart from the current button state, so the click is still there to be
  // read after the button is up.
  const pc::ButtonEdges presses = driver.TakePresses(0);
  const pc::ButtonEdges releases = driver.TakeReleases(0);
  EXPECT_EQ(presses.count, 1);
  EXPECT_EQ(releases.count, 1);
  EXPECT_EQ(releases.x, 160);
  EXPECT_EQ(releases.y, 80);
}

TEST_F(TerminalRouter, ButtonsAndEdgesOfTheScreen) {
  router.Take(MouseIn(MouseAction::Press, 2, 200, 90), nowMs);  // right button, off the screen
  EXPECT_TRUE(Settled());
  EXPECT_TRUE(Settled());
  // The position is held to the 80 by 25 screen: the last cell starts at 79 * 8 = 632 and 24 * 8 =
  // 192. The first pump made the move and the second the press.
  EXPECT_EQ(machine.mouse().X(), 632);
  EXPECT_EQ(machine.mouse().Y(), 192);
  EXPECT_EQ(machine.mouse().ButtonWord(), 2);
  router.Take(MouseIn(MouseAction::Press, 1, 1, 1), nowMs);  // middle
  EXPECT_TRUE(Settled());
  EXPECT_TRUE(Settled());
  // The driver's bits are not in the terminal's order: right, button 2, is bit value 2 and middle,
  // button 1, is 4. The right button is still down, hence 2 + 4 = 6.
  EXPECT_EQ(machine.mouse().ButtonWord(), 6);
  // A report that does not say which button went up releases them all.
  router.Take(MouseIn(MouseAction::Release, 3, 1, 1), nowMs);
  while (Settled()) {
  }
  EXPECT_EQ(machine.mouse().ButtonWord(), 0);
  router.Take(MouseIn(MouseAction::Wheel, 0, 1, 1), nowMs);
  // The wheel has no effect on the machine, so it must not take up room in the queue.
  EXPECT_FALSE(router.Queued());
}

TEST_F(TerminalRouter, CtrlCAndCtrlZAreCommandsNotKeys) {
  InputEvent c = KeyIn('c');
  // KeyIn leaves the modifiers at 0, so Ctrl is set by hand.
  c.key.mods = mod::kCtrl;
  InputEvent z = KeyIn('z');
  z.key.mods = mod::kCtrl;
  EXPECT_EQ(router.Take(c, nowMs), Command::Interrupt);
  EXPECT_EQ(router.Take(z, nowMs), Command::Suspend);
  // The caller gets the command as the return value, and the program must not receive the same key
  // as well.
  EXPECT_FALSE(router.Queued());
  InputEvent f = KeyIn(key::kF1 + 12);  // F13: no key of the PC
  EXPECT_EQ(router.Take(f, nowMs), Command::None);
  EXPECT_FALSE(router.Queued());
}

}  // namespace
