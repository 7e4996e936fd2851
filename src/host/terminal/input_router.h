#pragma once
// Decoded terminal input becomes PC input: keystrokes into the BIOS buffer, Enter's make
// and break codes on port 60h, the pointer and buttons of the mouse driver. Everything
// reaches the machine in the order it was typed, and a change the program must see
// (Enter down or up, a button down or up) waits until the program has settled since the
// previous change, so a press and its release that arrive together are both seen.

#include <cstdint>
#include <deque>

#include "host/terminal/decoder.h"
#include "pc/keyboard.h"

namespace pc {
class Machine;
}

namespace host::terminal {

enum class Command : uint8_t { None, Interrupt, Suspend };

class InputRouter {
 public:
  // Polls in a row without anything new after which the program has seen a change.
  static constexpr uint32_t kSettlePolls = 32;
  // Without key release events, Enter counts as held this long after the last one: longer
  // than a terminal's key-repeat interval, so a held Enter stays down.
  static constexpr uint64_t kEnterHoldMs = 150;
  static constexpr uint64_t kNoDeadline = UINT64_MAX;
  // Keys typed or pasted faster than the program reads them wait up to this many; the
  // rest are dropped rather than held without bound.
  static constexpr size_t kMaxQueued = 4096;

  // With the kitty protocol Enter's release arrives as an event; without it, it is timed.
  void SetKeyReleases(bool on) { keyReleases_ = on; }
  bool KeyReleases() const { return keyReleases_; }

  Command Take(const InputEvent& event);
  // Hands the machine what it may see now; true when something was handed over.
  bool Pump(pc::Machine& machine, uint64_t nowMs, uint32_t idleStreak);
  // When Pump must run again even if nothing arrives (a timed Enter release).
  uint64_t NextDeadline() const;
  bool Queued() const { return !queue_.empty(); }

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
  void TakeKey(const KeyEvent& k);
  void TakeMouse(const MouseEvent& m);
  void Release();

  std::deque<Action> queue_;
  bool keyReleases_ = false;
  bool enterDown_ = false;  // as the queue will leave port 60h
  bool timedRelease_ = false;
  uint64_t releaseAtMs_ = 0;
  uint16_t buttonsDown_ = 0;  // as the queue will leave the driver
};

}  // namespace host::terminal
