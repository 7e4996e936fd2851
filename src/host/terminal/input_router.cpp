/*
 * Queues decoded key and mouse events and replays them into the machine at a pace the program can
 * follow. Take only sorts and queues, judging each event against the state the queue will leave
 * behind; Pump alone touches the machine, working from the front of the queue.
 */
#include "host/terminal/input_router.h"

#include <algorithm>

#include "host/terminal/bios_keys.h"
#include "pc/machine.h"

namespace host::terminal {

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

Command InputRouter::Take(const InputEvent& event) {
  if (event.kind == EventKind::Mouse) {
    TakeMouse(event.mouse);
    return Command::None;
  }
  if (event.kind != EventKind::Key) return Command::None;
  const KeyEvent& k = event.key;
  if (IsInterrupt(k)) return Command::Interrupt;
  if (IsSuspend(k)) return Command::Suspend;
  TakeKey(k);
  return Command::None;
}

// Goes to the back of the queue, behind keys already waiting, and clears both flags so that one
// press gets one release.
void InputRouter::Release() {
  Action a;
  a.kind = Action::Kind::Port;
  a.port = pc::kScanEnterReleased;
  queue_.push_back(a);
  enterDown_ = false;
  timedRelease_ = false;
}

void InputRouter::TakeKey(const KeyEvent& k) {
  if (IsEnter(k)) {
    if (k.action == KeyAction::Release) {
      if (enterDown_) Release();
      return;
    }
    Action a;
    a.key = {13, pc::kScanEnter};
    a.withPort = true;
    a.port = pc::kScanEnter;
    queue_.push_back(a);
    enterDown_ = true;
    timedRelease_ = !keyReleases_;
    return;
  }
  const auto stroke = BiosKeyFor(k);
  // A key without a BIOS stroke, or one dropped for lack of room, returns here and so does not
  // release Enter.
  if (!stroke || queue_.size() >= kMaxQueued) return;
  // Another key typed means the finger has left Enter, even if no release was reported.
  if (enterDown_ && !keyReleases_) Release();
  Action a;
  a.key = *stroke;
  queue_.push_back(a);
}

void InputRouter::TakeMouse(const MouseEvent& m) {
  if (m.action == MouseAction::Wheel) return;
  Action move;
  move.kind = Action::Kind::Move;
  // Terminal cells count from 1 and the driver has 8 units to a cell, so column 11 gives x = 80.
  move.x = static_cast<int16_t>(std::clamp(m.column - 1, 0, pc::kTextColumns - 1) * 8);
  move.y = static_cast<int16_t>(std::clamp(m.row - 1, 0, pc::kTextRows - 1) * 8);
  // Successive moves collapse into the latest, so motion cannot flood the queue.
  if (!queue_.empty() && queue_.back().kind == Action::Kind::Move) {
    queue_.back() = move;
  } else if (queue_.size() < kMaxQueued) {
    queue_.push_back(move);
  }
  if (m.action == MouseAction::Motion) return;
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
  // A repeated press, or a release of a button that is not down, queues nothing.
  if (((buttonsDown_ & bit) != 0) == down) return;
  buttonsDown_ = static_cast<uint16_t>(down ? (buttonsDown_ | bit) : (buttonsDown_ & ~bit));
  queue_.push_back(a);
}

bool InputRouter::Pump(pc::Machine& machine, uint64_t nowMs, uint32_t idleStreak) {
  // Only with an empty queue has the latest Enter been applied and releaseAtMs_ set for it.
  if (queue_.empty() && timedRelease_ && enterDown_ && nowMs >= releaseAtMs_) Release();
  bool applied = false;
  while (!queue_.empty()) {
    Action& a = queue_.front();
    const bool paced = a.kind == Action::Kind::Port || a.kind == Action::Kind::Button || a.withPort;
    // A paced action must be the first of its call and find the program settled. With a letter and
    // then Enter queued, this call hands over the letter and stops; a later one with idleStreak at
    // 32 or more delivers Enter.
    if (paced && (applied || idleStreak < kSettlePolls)) break;
    switch (a.kind) {
      case Action::Kind::Key:
        // Returning before the port is set keeps Enter's keystroke and its make code together for
        // the next try.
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
  return (queue_.empty() && timedRelease_ && enterDown_) ? releaseAtMs_ : kNoDeadline;
}

}  // namespace host::terminal
