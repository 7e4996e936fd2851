#include "host/input_router.h"

#include <algorithm>

#include "host/bios_keys.h"
#include "pc/machine.h"

namespace host {

namespace {

// The driver numbers buttons left, right, middle; terminals left, middle, right.
int DriverButton(int terminalButton) {
  switch (terminalButton) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

Command InputRouter::Take(const InputEvent& event, uint64_t nowMs) {
  if (event.kind == EventKind::Mouse) {
    TakeMouse(event.mouse, nowMs);
    return Command::None;
  }
  if (event.kind != EventKind::Key) return Command::None;
  const KeyEvent& k = event.key;
  if (IsInterrupt(k)) return Command::Interrupt;
  if (IsSuspend(k)) return Command::Suspend;
  TakeKey(k, nowMs);
  return Command::None;
}

void InputRouter::Release() {
  Action a;
  a.kind = Action::Kind::Port;
  a.port = pc::kScanEnterReleased;
  queue_.push_back(a);
  enterDown_ = false;
  timedRelease_ = false;
}

void InputRouter::QueueEnterPress() {
  if (!Room()) return;
  // Two presses have a release between them, even where the terminal reports none.
  if (enterDown_ && !keyReleases_) Release();
  Action a;
  a.key = {13, pc::kScanEnter};
  a.withPort = true;
  a.port = pc::kScanEnter;
  queue_.push_back(a);
  enterDown_ = true;
  timedRelease_ = !keyReleases_;
}

void InputRouter::SettleTentativeEnter(uint64_t nowMs, bool force) {
  if (!tentativeEnter_ || (!force && nowMs - tentativeAtMs_ < kRepeatGapMs)) return;
  tentativeEnter_ = false;
  QueueEnterPress();
}

void InputRouter::TakeTimedEnter(uint64_t nowMs) {
  SettleTentativeEnter(nowMs, false);
  const uint64_t since = nowMs - lastEnterMs_;
  if (enterRun_ != EnterRun::None && since < kRepeatGapMs) {
    // A held key repeating, or a paste: one press, the first, which the program has or
    // will have seen. An Enter held back before this one was the first repeat.
    tentativeEnter_ = false;
    enterRun_ = EnterRun::Repeating;
  } else if (enterRun_ == EnterRun::Single && since < kFirstRepeatMs) {
    tentativeEnter_ = true;
    tentativeAtMs_ = nowMs;
  } else {
    QueueEnterPress();
    enterRun_ = EnterRun::Single;
  }
  lastEnterMs_ = nowMs;
}

void InputRouter::TakeKey(const KeyEvent& k, uint64_t nowMs) {
  if (IsEnter(k)) {
    if (k.action == KeyAction::Repeat) return;  // a held key is one press
    if (k.action == KeyAction::Release) {
      if (dropNextRelease_) {
        dropNextRelease_ = false;
      } else if (enterDown_) {
        Release();
      }
      return;
    }
    if (!keyReleases_) {
      TakeTimedEnter(nowMs);
      return;
    }
    if (enterDown_) return;  // pressed again without a release between: still held
    // A press and release behind one the program has not seen yet add nothing to it: a
    // paste of many Enters is one.
    const size_t n = queue_.size();
    if (n >= 2 && queue_[n - 1].kind == Action::Kind::Port &&
        queue_[n - 1].port == pc::kScanEnterReleased && queue_[n - 2].withPort) {
      dropNextRelease_ = true;
      return;
    }
    QueueEnterPress();
    return;
  }
  const auto stroke = BiosKeyFor(k);
  if (!stroke) return;
  SettleTentativeEnter(nowMs, true);
  enterRun_ = EnterRun::None;
  // Another key typed means the finger has left Enter, even if no release was reported.
  if (enterDown_ && !keyReleases_) Release();
  if (!Room()) return;
  Action a;
  a.key = *stroke;
  queue_.push_back(a);
}

void InputRouter::TakeMouse(const MouseEvent& m, uint64_t nowMs) {
  if (m.action == MouseAction::Wheel) return;
  Action move;
  move.kind = Action::Kind::Move;
  move.x = static_cast<int16_t>(std::clamp(m.column - 1, 0, pc::kTextColumns - 1) * 8);
  move.y = static_cast<int16_t>(std::clamp(m.row - 1, 0, pc::kTextRows - 1) * 8);
  if (!queue_.empty() && queue_.back().kind == Action::Kind::Move) {
    queue_.back() = move;
  } else if (Room()) {
    queue_.push_back(move);
  }
  if (m.action == MouseAction::Motion) return;
  SettleTentativeEnter(nowMs, true);
  const bool down = m.action == MouseAction::Press;
  if (!down && m.button == 3) {
    // A report that does not say which button was released: all of them.
    for (int b = 0; b < 3; ++b) {
      if (buttonsDown_ & (1u << b)) {
        Action a;
        a.kind = Action::Kind::Button;
        a.button = b;
        queue_.push_back(a);
      }
    }
    buttonsDown_ = 0;
    return;
  }
  Action a;
  a.kind = Action::Kind::Button;
  a.button = DriverButton(m.button);
  a.down = down;
  const auto bit = static_cast<uint16_t>(1u << a.button);
  if (((buttonsDown_ & bit) != 0) == down) return;
  if (down && !Room()) return;  // its release then finds the button up and is dropped too
  buttonsDown_ = static_cast<uint16_t>(down ? (buttonsDown_ | bit) : (buttonsDown_ & ~bit));
  queue_.push_back(a);
}

bool InputRouter::Pump(pc::Machine& machine, uint64_t nowMs, uint32_t settledPolls) {
  SettleTentativeEnter(nowMs, false);
  if (queue_.empty() && timedRelease_ && enterDown_ && nowMs >= releaseAtMs_) Release();
  bool applied = false;
  while (!queue_.empty()) {
    Action& a = queue_.front();
    const bool paced = a.kind == Action::Kind::Port || a.kind == Action::Kind::Button || a.withPort;
    if (paced && (applied || settledPolls < kSettlePolls)) break;
    switch (a.kind) {
      case Action::Kind::Key:
        if (!machine.PushKey(a.key)) return applied;  // the buffer is full: keep it for later
        if (a.withPort) {
          machine.SetPort60(a.port);
          releaseAtMs_ = nowMs + kEnterHoldMs;
        }
        break;
      case Action::Kind::Port:
        machine.SetPort60(a.port);
        break;
      case Action::Kind::Move:
        machine.MovePointer(a.x, a.y);
        break;
      case Action::Kind::Button:
        machine.SetMouseButton(a.button, a.down);
        break;
    }
    queue_.pop_front();
    applied = true;
  }
  return applied;
}

uint64_t InputRouter::NextDeadline() const {
  uint64_t due = tentativeEnter_ ? tentativeAtMs_ + kRepeatGapMs : kNoDeadline;
  if (queue_.empty() && timedRelease_ && enterDown_) due = std::min(due, releaseAtMs_);
  return due;
}

}  // namespace host
