#pragma once
// A host's input (a terminal's decoded bytes, a window's events) becomes PC input: keystrokes into
// the BIOS buffer, Enter's make and break codes on port 60h, the pointer and buttons of the mouse
// driver. Everything reaches the machine in the order it was typed, and a change the program must
// see (Enter down or up, a button down or up) waits until the program has settled since the
// previous change, so a press and its release that arrive together are both seen.

#include <cstdint>
#include <deque>

#include "host/input_event.h"
#include "pc/devices/keyboard.h"

namespace pc {
class Machine;
}

namespace host {

enum class Command : uint8_t { None, Interrupt, Suspend };

class InputRouter {
 public:
  // Polls in a row without anything new after which the program has seen a change.
  static constexpr uint32_t kSettlePolls = 32;
  // Without key release events, Enter counts as held this long after its press.
  static constexpr uint64_t kEnterHoldMs = 150;
  // Without key release events, Enters closer together than this are one held key (a
  // terminal's auto-repeat, a paste), never new presses: no person presses twice so fast.
  // An auto-repeat slower than this would count as presses.
  static constexpr uint64_t kRepeatGapMs = 70;
  // The longest wait before a held key's first auto-repeat. An Enter this soon after a
  // lone one may be that repeat: it counts as a press once kRepeatGapMs pass without
  // another, and is dropped with the rest of the repeats when another follows.
  static constexpr uint64_t kFirstRepeatMs = 1000;
  static constexpr uint64_t kNoDeadline = UINT64_MAX;
  // Presses (keys, Enter, buttons) typed or pasted faster than the program reads them
  // wait up to this many; the rest are dropped rather than held without bound. Releases
  // always get in, and there are never more of them than presses waiting.
  static constexpr size_t kMaxQueued = 4096;

  // With the kitty protocol Enter's release arrives as an event; without it, it is timed.
  void SetKeyReleases(bool on) { keyReleases_ = on; }
  bool KeyReleases() const { return keyReleases_; }

  // nowMs: when the event's bytes arrived.
  Command Take(const InputEvent& event, uint64_t nowMs);
  // Hands the machine what it may see now; true when something was handed over.
  // settledPolls: the polls since the program last saw its input change.
  bool Pump(pc::Machine& machine, uint64_t nowMs, uint32_t settledPolls);
  // When Pump must run again even if nothing arrives (a timed Enter release, an Enter
  // that may still turn out to be an auto-repeat).
  uint64_t NextDeadline() const;
  bool Queued() const { return !queue_.empty() || tentativeEnter_; }
  size_t QueuedCount() const { return queue_.size(); }

 private:
  struct Action {
    enum class Kind : uint8_t { Key, Port, Move, Button } kind = Kind::Key;
    pc::KeyStroke key{};
    bool withPort = false;
    uint8_t port = 0;
    int16_t x = 0, y = 0;
    int button = 0;
    bool down = false;
  };
  // Where Enter presses without release events stand.
  enum class EnterRun : uint8_t {
    None,       // no Enter since another key
    Single,     // the last Enter was a press on its own
    Repeating,  // the last Enters came as a held key's auto-repeats
  };

  void TakeKey(const KeyEvent& k, uint64_t nowMs);
  void TakeTimedEnter(uint64_t nowMs);
  void TakeMouse(const MouseEvent& m, uint64_t nowMs);
  void QueueEnterPress();
  // An Enter held back as a possible auto-repeat becomes a press: its time is up, or
  // something else came after it (force).
  void SettleTentativeEnter(uint64_t nowMs, bool force);
  bool Room() const { return queue_.size() < kMaxQueued; }
  void Release();

  std::deque<Action> queue_;
  bool keyReleases_ = false;
  bool enterDown_ = false;  // as the queue will leave port 60h
  bool timedRelease_ = false;
  bool dropNextRelease_ = false;  // the release of an Enter press folded into another
  uint64_t releaseAtMs_ = 0;
  EnterRun enterRun_ = EnterRun::None;
  uint64_t lastEnterMs_ = 0;
  bool tentativeEnter_ = false;
  uint64_t tentativeAtMs_ = 0;
  uint16_t buttonsDown_ = 0;  // as the queue will leave the driver
};

}  // namespace host
