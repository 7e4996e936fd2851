#pragma once
// The terminal device: raw mode, the alternate screen, mouse and kitty key reporting,
// and putting all of it back on every way out, signals and crashes included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::terminal {

// Alternate screen, hidden cursor, SGR mouse reports with any motion, then the kitty
// flags query and the device attributes query whose answer ends the probe.
inline constexpr std::string_view kSetupBytes =
    "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?u\x1b[c";
// Disambiguate, event types, all keys as escapes, associated text.
inline constexpr std::string_view kPushKittyFlags = "\x1b[>27u";

// What puts the terminal back: ends a frame cut short, pops the kitty flags if they were
// pushed, turns mouse reports off, resets colours and (if it was set) the cursor shape,
// shows the cursor and leaves the alternate screen.
std::string TeardownBytes(bool kittyPushed, bool cursorShapeSet);

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

enum class WaitResult : uint8_t { Timeout, Input, Wake };

// How long the program has to stop after SIGINT, SIGTERM or SIGHUP before the terminal is
// restored and the process ends without it.
inline constexpr unsigned kEndingBoundSeconds = 2;

// One per process: the signal handlers that restore the terminal reach it through
// process-wide state, which a signal handler cannot do without. SIGQUIT and crash signals
// restore at once; the ending signals are left to the host (PendingSignal).
class Tty {
 public:
  static bool IsTerminal(int in, int out);

  // Enters raw mode and writes the set-up bytes; throws std::runtime_error when the
  // terminal's modes cannot be read or set.
  Tty(int in, int out);
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // Writes everything or reports the terminal gone.
  bool Write(std::string_view bytes);
  // Reads what is waiting without blocking; false when the terminal is gone.
  bool ReadAvailable(std::string& into);
  // Waits for input, a signal's wake-up or the timeout.
  WaitResult Wait(int timeoutMs);
  TerminalSize Size() const;

  // The terminal changed size, or came back after a stop: repaint everything.
  bool TakeResize();
  bool TakeResumed();

  // SIGINT, SIGTERM or SIGHUP that arrived and is not yet acted on, or 0. A second one,
  // or none acted on within kEndingBoundSeconds, restores and ends the process at once.
  int PendingSignal() const;
  // What a signal that ends the process at once writes to stderr after the restore (the
  // start-up notices, which would otherwise be lost).
  void SetLastWords(std::string_view text);

  void SetKittyPushed(bool pushed);
  void SetCursorShapeSet(bool set);
  // Puts the terminal back and stops the process as Ctrl+Z does in a shell; returns once
  // the process is continued, with the terminal set up again.
  void Suspend();
  // Puts the terminal back; safe to call more than once.
  void Restore();

 private:
  void RebuildTeardown();
  int in_;
  int out_;
  bool kittyPushed_ = false;
  bool shapeSet_ = false;
  bool restored_ = false;
};

}  // namespace host::terminal
