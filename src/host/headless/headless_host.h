#pragma once
// A scripted host for tests: a queue of input steps on a virtual clock. A step runs once
// the program has settled (polled many times in a row with nothing new); when the script
// is used up and the program waits for input again, the host stops the program.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "pc/devices/keyboard.h"
#include "pc/host.h"

namespace host::headless {

class HeadlessHost : public pc::Host {
 public:
  // Polls in a row without new input after which the program counts as waiting.
  static constexpr uint32_t kSettlePolls = 64;

  // A key as the keyboard sends it: the keystroke into the BIOS buffer and its make code
  // on port 60h, then (Up) the break code.
  HeadlessHost& KeyDown(pc::KeyStroke k);
  HeadlessHost& KeyUp(pc::KeyStroke k);
  HeadlessHost& Key(pc::KeyStroke k) { return KeyDown(k).KeyUp(k); }
  HeadlessHost& Enter();
  HeadlessHost& Esc();
  // Extended keys by scan code (72 Up, 80 Down, 75 Left, 77 Right, 73, 81, 83).
  HeadlessHost& Extended(uint8_t scan) { return Key({0, scan}); }
  // Each byte a key press and release; '\r' is Enter.
  HeadlessHost& Type(std::string_view text);

  // Pointer and buttons (0 left, 1 right, 2 middle); rows and columns from 1.
  HeadlessHost& MoveTo(int row, int column);
  HeadlessHost& Press(int button = 0);
  HeadlessHost& Release(int button = 0);
  HeadlessHost& Click(int row, int column) { return MoveTo(row, column).Press().Release(); }

  HeadlessHost& Wait(uint64_t milliseconds);
  HeadlessHost& Check(std::function<void(pc::Machine&)> check);

  void Poll(pc::Machine& machine, pc::PollKind kind, uint32_t idleStreak) override;
  // Counts the frames of long work and runs the check given, if any (which may stop the
  // program as Ctrl+C would, by throwing ProgramStopped).
  void Busy(pc::Machine& machine) override;
  HeadlessHost& OnBusy(std::function<void(pc::Machine&)> check) {
    onBusy_ = std::move(check);
    return *this;
  }
  uint64_t BusyFrames() const { return busyFrames_; }

  uint64_t NowMs() const { return nowMs_; }
  bool ScriptDone() const { return steps_.empty(); }

 private:
  using Step = std::function<void(pc::Machine&)>;
  HeadlessHost& Add(Step s);

  std::deque<Step> steps_;
  uint64_t nowMs_ = 0;
  std::function<void(pc::Machine&)> onBusy_;
  uint64_t busyFrames_ = 0;
};

// Scan codes of the printable keys of a US keyboard, for typed text.
uint8_t ScanCodeFor(char c);

}  // namespace host::headless
