/*
 * Queues scripted input and plays it to the program one step at a time. The builder methods only
 * append closures to steps_ and return the host, so calls chain; nothing reaches the machine until
 * Poll runs the closures in order. The clock nowMs_ moves only when a step runs.
 */
#include "host/headless/headless_host.h"

#include <cctype>
#include <cstring>

#include "pc/machine.h"

namespace host::headless {

// Capitals and the shifted symbols of the digit row are first brought to their plain key; the code
// is then the row's first code plus the place in the row. '%' becomes '5', at place 4: 0x02 + 4 =
// 0x06. 0 means no key was found.
uint8_t ScanCodeFor(char c) {
  static constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                          "\\zxcvbnm,./"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == '\r') return pc::kScanEnter;
  if (c == 27) return pc::kScanEsc;
  if (c == 8) return pc::kScanBackspace;
  if (c == ' ') return 0x39;
  if (c == '\t') return 0x0F;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr char kShifted[] = "!@#$%^&*()_+";
  static constexpr char kPlain[] = "1234567890-=";
  const char* shifted = std::strchr(kShifted, lower);
  const char key = (shifted != nullptr && lower != '\0') ? kPlain[shifted - kShifted] : lower;
  for (int r = 0; r < 4; ++r) {
    if (const char* at = std::strchr(kRows[r], key); at != nullptr && key != '\0') {
      return static_cast<uint8_t>(kFirst[r] + (at - kRows[r]));
    }
  }
  return 0;
}

HeadlessHost& HeadlessHost::Add(Step s) {
  steps_.push_back(std::move(s));
  return *this;
}

HeadlessHost& HeadlessHost::KeyDown(pc::KeyStroke k) {
  return Add([k](pc::Machine& m) {
    m.PushKey(k);
    m.SetPort60(k.scan & 0x7F);
  });
}

HeadlessHost& HeadlessHost::KeyUp(pc::KeyStroke k) {
  // The break code is the make code with bit 7 set: 0x48 (Up) gives 0xC8.
  return Add([k](pc::Machine& m) { m.SetPort60(static_cast<uint8_t>(k.scan | 0x80)); });
}

HeadlessHost& HeadlessHost::Enter() {
  return Key({13, pc::kScanEnter});
}
HeadlessHost& HeadlessHost::Esc() {
  return Key({27, pc::kScanEsc});
}

HeadlessHost& HeadlessHost::Type(std::string_view text) {
  for (char c : text) Key({static_cast<uint8_t>(c), ScanCodeFor(c)});
  return *this;
}

HeadlessHost& HeadlessHost::MoveTo(int row, int column) {
  return Add([row, column](pc::Machine& m) {
    m.MovePointer(static_cast<int16_t>((column - 1) * 8), static_cast<int16_t>((row - 1) * 8));
  });
}

HeadlessHost& HeadlessHost::Press(int button) {
  return Add([button](pc::Machine& m) { m.SetMouseButton(button, true); });
}

HeadlessHost& HeadlessHost::Release(int button) {
  return Add([button](pc::Machine& m) { m.SetMouseButton(button, false); });
}

HeadlessHost& HeadlessHost::Wait(uint64_t milliseconds) {
  // Holds this, so the host must not move while the step is queued. Poll adds its own millisecond:
  // Wait(500) advances the clock by 501.
  return Add([this, milliseconds](pc::Machine&) { nowMs_ += milliseconds; });
}

HeadlessHost& HeadlessHost::Check(std::function<void(pc::Machine&)> check) {
  return Add(std::move(check));
}

void HeadlessHost::Busy(pc::Machine& machine) {
  ++busyFrames_;
  if (onBusy_) onBusy_(machine);
}

void HeadlessHost::Poll(pc::Machine& machine, pc::PollKind, uint32_t idleStreak) {
  if (idleStreak < kSettlePolls) return;
  if (steps_.empty()) throw pc::ProgramStopped("script used up");
  // Off the queue before it runs, so a step that throws is not left there to run again.
  Step next = std::move(steps_.front());
  steps_.pop_front();
  ++nowMs_;
  next(machine);
}

}  // namespace host::headless
