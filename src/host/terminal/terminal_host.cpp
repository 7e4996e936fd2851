#include "host/terminal/terminal_host.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "host/bios_keys.h"
#include "host/terminal/decoder.h"
#include "pc/machine.h"

namespace host::terminal {

namespace {

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TerminalHost::TerminalHost(Tty& tty, GlyphPairIndex pairs, ColourMode colours)
    : tty_(tty), pairs_(std::move(pairs)), colours_(colours) {}

void TerminalHost::Gone() {
  gone_ = true;
  ending_.Stop("terminal gone", kTerminalGoneStatus);
}

void TerminalHost::CheckSize() {
  sizeKnown_ = true;
  const TerminalSize size = tty_.Size();
  tooSmall_ = size.rows < kRows || size.columns < kColumns;
  repaint_ = true;
  renderer_.Invalidate();
  if (tooSmall_ && !gone_ && !tty_.Write(renderer_.TooSmall(size.rows, size.columns))) Gone();
}

void TerminalHost::Handle(const InputEvent& event, uint64_t nowMs) {
  switch (event.kind) {
    case EventKind::KittyFlags:
      if (probing_) kittyAnswered_ = true;
      return;
    case EventKind::DeviceAttributes:
      // The answer to the flags query, if any, came first: the protocol is there.
      if (probing_ && kittyAnswered_) {
        tty_.SetKittyPushed(true);
        if (!gone_ && !tty_.Write(kPushKittyFlags)) Gone();
        router_.SetKeyReleases(true);
      }
      probing_ = false;
      return;
    default:
      break;
  }
  // What cannot be seen is not acted on: while the screen is not shown, keys and clicks
  // are dropped, but releases still go through so that nothing stays held down.
  if (tooSmall_) {
    const bool release =
        (event.kind == EventKind::Key && event.key.action == KeyAction::Release) ||
        (event.kind == EventKind::Mouse && event.mouse.action == MouseAction::Release);
    const bool command =
        event.kind == EventKind::Key && (IsInterrupt(event.key) || IsSuspend(event.key));
    if (!release && !command) return;
  }
  switch (router_.Take(event, nowMs)) {
    case Command::Interrupt:
      ending_.Stop("interrupted", 128 + SIGINT, SIGINT);
      break;  // it was ending already
    case Command::Suspend:
      tty_.Suspend();
      break;
    case Command::None:
      break;
  }
}

bool TerminalHost::ReadInput(uint64_t nowMs) {
  if (gone_) return false;
  const size_t before = pending_.size();
  if (!tty_.ReadAvailable(pending_)) {
    Gone();
    return false;
  }
  const bool arrived = pending_.size() != before;
  if (arrived) lastInputMs_ = nowMs;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const bool timedOut = nowMs - lastInputMs_ >= kEscTimeoutMs;
    const DecodeResult r = Decode(bytes.subspan(at), timedOut);
    if (r.status == DecodeStatus::NeedMore) break;
    at += r.length;
    if (r.status == DecodeStatus::Event) {
      try {
        Handle(r.event, nowMs);
      } catch (...) {
        pending_.erase(0, at);
        throw;
      }
    }
  }
  pending_.erase(0, at);
  return arrived;
}

bool TerminalHost::Present(pc::Machine& machine, uint64_t nowMs, bool force, bool& drew) {
  if (tooSmall_ || gone_) return true;
  if (!force && !frames_.Due(nowMs)) return true;
  if (!repaint_ && shown_.Matches(machine)) {
    // Nothing changed: the next look is a frame interval away, not at the next poll.
    frames_.Looked(nowMs);
    return true;
  }
  shown_.Take(machine);
  repaint_ = false;
  const std::string bytes = renderer_.Present(BuildFrame(machine, pairs_, colours_));
  if (bytes.empty()) return true;
  drew = true;
  if (renderer_.CursorShapeSet()) tty_.SetCursorShapeSet(true);
  frames_.Looked(nowMs);
  return tty_.Write(bytes);
}

void TerminalHost::WaitForInput(uint64_t nowMs, bool quiet) {
  // Quiet: since the last wait nothing came in, nothing was handed over, nothing drawn.
  uint64_t timeout = CutShort(idleWait_.Next(quiet), nowMs, router_.NextDeadline());
  if (!pending_.empty()) timeout = CutShort(timeout, nowMs, lastInputMs_ + kEscTimeoutMs);
  if (tty_.Wait(static_cast<int>(timeout)) != WaitResult::Timeout) idleWait_.Woken();
}

void TerminalHost::CheckEnding() {
  // The tty's bound still ends a program that hangs.
  ending_.StopForHeldSignal();
}

void TerminalHost::KeepLastWords(const pc::Machine& machine) {
  const std::string& err = machine.dosFiles().StderrText();
  if (err.size() == stderrInLastWords_) return;
  stderrInLastWords_ = err.size();
  tty_.SetLastWords(lastWords_ + err);
}

void TerminalHost::SetLastWords(std::string notices) {
  lastWords_ = std::move(notices);
  stderrInLastWords_ = 0;
  tty_.SetLastWords(lastWords_);
}

void TerminalHost::Poll(pc::Machine& machine, pc::PollKind, uint32_t idleStreak) {
  ending_.StopAgain();
  CheckEnding();
  KeepLastWords(machine);
  const uint64_t now = NowMs();
  if (tty_.TakeResumed()) sizeKnown_ = false;
  if (tty_.TakeResize() || !sizeKnown_) CheckSize();
  const bool idle = idleStreak >= kIdlePolls;
  bool quiet = idle;
  if (idle || now >= nextReadMs_) {
    if (ReadInput(now)) quiet = false;
    nextReadMs_ = now + 1;
  }
  const bool applied = router_.Pump(machine, now, machine.activity().PollsSinceInput());
  const bool waiting = idle && !applied;
  bool drew = false;
  if (!Present(machine, now, waiting, drew)) Gone();
  if (waiting) WaitForInput(now, quiet && !drew && idleStreak > kIdlePolls);
}

void TerminalHost::Busy(pc::Machine& machine) {
  const uint64_t now = NowMs();
  if (ending_.Stopped()) {
    // Unwinding: the chunk in hand, the syncs and the undo journal's end go on unstopped.
    KeepLastWords(machine);
    bool drew = false;
    if (!Present(machine, now, false, drew)) gone_ = true;
    return;
  }
  CheckEnding();
  KeepLastWords(machine);
  if (tty_.TakeResumed()) sizeKnown_ = false;
  if (tty_.TakeResize() || !sizeKnown_) CheckSize();
  // Keys wait in the router for the program's next poll; only Ctrl+C acts at once.
  ReadInput(now);
  nextReadMs_ = now + 1;
  bool drew = false;
  if (!Present(machine, now, false, drew)) Gone();
}

void TerminalHost::Flush(pc::Machine& machine) {
  bool drew = false;
  Present(machine, NowMs(), true, drew);
}

}  // namespace host::terminal
