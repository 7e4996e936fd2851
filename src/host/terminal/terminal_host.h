#pragma once
// The host for a person at a terminal: reads and decodes the terminal's input into the
// PC's keyboard, port 60h and mouse, presents the PC's screen as terminal cells, and
// waits on the terminal when the program idles so an idle screen costs no CPU.

#include <cstdint>
#include <optional>
#include <string>

#include "host/ending.h"
#include "host/input_router.h"
#include "host/pacing.h"
#include "host/screen_snapshot.h"
#include "host/terminal/colour_mode.h"
#include "host/terminal/glyph_map.h"
#include "host/terminal/renderer.h"
#include "host/terminal/tty.h"
#include "pc/host.h"

namespace host::terminal {

class TerminalHost : public pc::Host {
 public:
  // How long an Esc may wait for the rest of a sequence before it is the Esc key.
  static constexpr uint64_t kEscTimeoutMs = 50;
  static constexpr int kTerminalGoneStatus = 1;

  TerminalHost(Tty& tty, GlyphPairIndex pairs, ColourMode colours);

  void Poll(pc::Machine& machine, pc::PollKind kind, uint32_t idleStreak) override;
  void Flush(pc::Machine& machine) override;
  // Long work: a frame when one is due, and the input read and queued for the program's
  // next poll; Ctrl+C (and an ending signal) stops the program here.
  void Busy(pc::Machine& machine) override;

  // Stops the program (throws pc::ProgramStopped with status 128 + the signal) when an
  // ending signal has arrived; every poll does this, and so may long work between its
  // requests, so that the program stops at a request boundary.
  void CheckEnding();
  // Whether the program has been stopped; long work is never stopped twice.
  bool Stopped() const { return ending_.Stopped(); }
  // The signal the process should end by once the terminal is back and the messages are
  // printed: the ending signal that stopped the program, SIGINT for Ctrl+C; 0 otherwise.
  int EndingSignal() const { return ending_.Signal(); }
  // What the user must read once the terminal is back even if a signal ends the process
  // at once: these notices, then what the program has written to stderr so far.
  void SetLastWords(std::string notices);

 private:
  void CheckSize();
  bool ReadInput(uint64_t nowMs);
  void Handle(const InputEvent& event, uint64_t nowMs);
  bool Present(pc::Machine& machine, uint64_t nowMs, bool force, bool& drew);
  void WaitForInput(uint64_t nowMs, bool quiet);
  // The terminal takes no more bytes: nothing more is written, and the program is
  // stopped unless it already is.
  void Gone();
  // The program's stderr joins the last words as it grows.
  void KeepLastWords(const pc::Machine& machine);

  Tty& tty_;
  GlyphPairIndex pairs_;
  ColourMode colours_;
  Renderer renderer_;
  InputRouter router_;
  ScreenSnapshot shown_;
  bool repaint_ = true;
  bool sizeKnown_ = false;
  bool tooSmall_ = false;
  bool probing_ = true;
  bool kittyAnswered_ = false;
  Ending ending_;
  bool gone_ = false;
  std::string lastWords_;         // the notices
  size_t stderrInLastWords_ = 0;  // how much of the program's stderr they hold
  std::string pending_;
  uint64_t lastInputMs_ = 0;
  uint64_t nextReadMs_ = 0;
  FrameClock frames_;
  IdleWait idleWait_;
};

}  // namespace host::terminal
