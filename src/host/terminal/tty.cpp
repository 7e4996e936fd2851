#include "host/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/deferred_signals.h"

namespace host::terminal {

namespace {

constexpr size_t kTeardownCapacity = 128;
constexpr size_t kResumeCapacity = 64;
constexpr size_t kLastWordsCapacity = 4096;
// A restore from a signal handler gives up on a terminal that takes nothing for this long.
constexpr int kRestoreWriteMs = 1000;

// What the signal handlers need, prepared beforehand: they may only write bytes that
// already exist and call async-signal-safe functions.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int in = -1;
  int out = -1;
  termios saved{};
  termios raw{};
  char teardown[kTeardownCapacity] = {};
  volatile sig_atomic_t teardownLength = 0;
  char resume[kResumeCapacity] = {};
  volatile sig_atomic_t resumeLength = 0;
  char lastWords[kLastWordsCapacity] = {};
  volatile sig_atomic_t lastWordsLength = 0;
  int wake[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t resumed = 0;
};

SignalState gState;

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                  SIGABRT, SIGBUS,  SIGFPE, SIGILL};
struct sigaction gOldEnding[std::size(kEndingSignals)];
struct sigaction gOldWinch, gOldTstp, gOldCont, gOldAlarm;

int64_t MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// Writes everything, waiting for the terminal to take it, for at most timeoutMs.
bool WriteAll(int fd, const char* data, size_t n, int timeoutMs) {
  const int64_t deadline = MonotonicMs() + timeoutMs;
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    const int64_t left = deadline - MonotonicMs();
    if (w == 0 || (errno != EINTR && errno != EAGAIN) || left <= 0) return false;
    if (errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }
  return true;
}

void PutBack() {
  if (!gState.active) return;
  gState.active = 0;
  WriteAll(gState.out, gState.teardown, static_cast<size_t>(gState.teardownLength),
           kRestoreWriteMs);
  ::tcsetattr(gState.in, TCSANOW, &gState.saved);
  ::tcflush(gState.in, TCIFLUSH);
}

void Wake() {
  if (gState.wake[1] >= 0) {
    const char c = 'w';
    [[maybe_unused]] const ssize_t w = ::write(gState.wake[1], &c, 1);
  }
}

void Unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Puts the terminal back, says what the user must still read, and ends the process by
// sig as it would have ended without us. Runs with every ending signal blocked.
void EndNow(int sig) {
  const bool wasActive = gState.active != 0;
  PutBack();
  if (wasActive) {
    WriteAll(STDERR_FILENO, gState.lastWords, static_cast<size_t>(gState.lastWordsLength),
             kRestoreWriteMs);
  }
  // Then whatever would have happened without us: the default, or a handler that was
  // there before (a sanitizer's crash report).
  struct sigaction next {};
  next.sa_handler = SIG_DFL;
  sigemptyset(&next.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == sig) next = gOldEnding[i];
  }
  sigaction(sig, &next, nullptr);
  raise(sig);
  Unblock(sig);
}

void OnEndingSignal(int sig) {
  const int savedErrno = errno;
  if (IsDeferredSignal(sig) && gState.active && HoldSignal(sig)) {
    // Asked to end: the host stops the program at its next poll. Should it not, the
    // alarm ends the process anyway, and so does a second ending signal.
    ::alarm(kEndingBoundSeconds);
    Wake();
  } else {
    EndNow(sig);
  }
  errno = savedErrno;  // reached only when the next handler returns
}

void OnAlarm(int) {
  const int savedErrno = errno;
  if (HeldSignal() != 0) EndNow(HeldSignal());
  errno = savedErrno;
}

void OnWinch(int) {
  const int savedErrno = errno;
  gState.resized = 1;
  Wake();
  errno = savedErrno;
}

void OnTstp(int) {
  const int savedErrno = errno;
  const bool wasActive = gState.active != 0;
  PutBack();
  struct sigaction dfl {
  }, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  raise(SIGTSTP);
  Unblock(SIGTSTP);  // stops here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  if (wasActive) {
    ::tcsetattr(gState.in, TCSANOW, &gState.raw);
    WriteAll(gState.out, gState.resume, static_cast<size_t>(gState.resumeLength), kRestoreWriteMs);
    gState.active = 1;
    gState.resumed = 1;
    Wake();
  }
  errno = savedErrno;
}

void OnCont(int) {
  // Continued after a stop we did not see coming: the shell may have reset the modes.
  const int savedErrno = errno;
  if (gState.active) {
    ::tcsetattr(gState.in, TCSANOW, &gState.raw);
    gState.resumed = 1;
    Wake();
  }
  errno = savedErrno;
}

void Install(int sig, void (*handler)(int), struct sigaction* old, int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // A handler is never cut short by another of ours: a second ending signal during a
  // restore would leave the terminal half restored.
  sigemptyset(&sa.sa_mask);
  for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
  for (int s : {SIGALRM, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = flags;
  sigaction(sig, &sa, old);
  // A signal ignored by whoever started us (nohup, a background job) stays ignored.
  if (old->sa_handler == SIG_IGN && !(old->sa_flags & SA_SIGINFO)) sigaction(sig, old, nullptr);
}

void CopyInto(char* buffer, size_t capacity, volatile sig_atomic_t& length, std::string_view s) {
  // Written with signals blocked by the caller, so a handler never sees half a string.
  const size_t n = std::min(s.size(), capacity);
  std::memcpy(buffer, s.data(), n);
  length = static_cast<sig_atomic_t>(n);
}

class SignalBlock {
 public:
  SignalBlock() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

std::string TeardownBytes(bool kittyPushed, bool cursorShapeSet) {
  std::string s = "\x1b[?2026l";
  if (kittyPushed) s += "\x1b[<u";
  // The screen is cleared before the alternate screen is left: where there is none (GNU
  // screen with altscreen off), nothing of the program stays behind.
  s += "\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J";
  if (cursorShapeSet) s += "\x1b[0 q";
  s += "\x1b[?25h\x1b[?1049l";
  return s;
}

bool Tty::IsTerminal(int in, int out) {
  return ::isatty(in) == 1 && ::isatty(out) == 1;
}

Tty::Tty(int in, int out) : in_(in), out_(out) {
  termios saved{};
  if (::tcgetattr(in, &saved) != 0) throw std::runtime_error("cannot read the terminal's modes");
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads return at once with what is there; the host waits in poll instead.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;

  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");

  {
    SignalBlock block;
    gState.in = in;
    gState.out = out;
    gState.saved = saved;
    gState.raw = raw;
    gState.wake[0] = wake[0];
    gState.wake[1] = wake[1];
    gState.resized = 0;
    gState.resumed = 0;
    ForgetHeldSignal();
    gState.lastWordsLength = 0;
    RebuildTeardown();
    gState.active = 1;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      Install(kEndingSignals[i], OnEndingSignal, &gOldEnding[i], 0);
    }
    Install(SIGWINCH, OnWinch, &gOldWinch, SA_RESTART);
    Install(SIGTSTP, OnTstp, &gOldTstp, SA_RESTART);
    Install(SIGCONT, OnCont, &gOldCont, SA_RESTART);
    Install(SIGALRM, OnAlarm, &gOldAlarm, SA_RESTART);
  }
  if (::tcsetattr(in, TCSANOW, &raw) != 0) {
    Restore();
    throw std::runtime_error("cannot set the terminal's modes");
  }
  if (!Write(kSetupBytes)) {
    Restore();
    throw std::runtime_error("cannot write to the terminal");
  }
}

Tty::~Tty() {
  Restore();
}

void Tty::RebuildTeardown() {
  SignalBlock block;
  CopyInto(gState.teardown, kTeardownCapacity, gState.teardownLength,
           TeardownBytes(kittyPushed_, shapeSet_));
  std::string resume = "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h";
  if (kittyPushed_) resume += kPushKittyFlags;
  CopyInto(gState.resume, kResumeCapacity, gState.resumeLength, resume);
}

void Tty::SetKittyPushed(bool pushed) {
  kittyPushed_ = pushed;
  RebuildTeardown();
}

void Tty::SetLastWords(std::string_view text) {
  SignalBlock block;
  CopyInto(gState.lastWords, kLastWordsCapacity, gState.lastWordsLength, text);
}

int Tty::PendingSignal() const {
  return HeldSignal();
}

void Tty::SetCursorShapeSet(bool set) {
  if (set == shapeSet_) return;
  shapeSet_ = set;
  RebuildTeardown();
}

void Tty::Restore() {
  if (restored_) return;
  restored_ = true;
  {
    SignalBlock block;
    PutBack();
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &gOldEnding[i], nullptr);
    }
    sigaction(SIGWINCH, &gOldWinch, nullptr);
    sigaction(SIGTSTP, &gOldTstp, nullptr);
    sigaction(SIGCONT, &gOldCont, nullptr);
    // The bound on a deferred ending is over: the program has ended. An alarm that went
    // off meanwhile is taken here, not left to end the process.
    ::alarm(0);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    const timespec now{};
    while (::sigtimedwait(&alarmSet, nullptr, &now) == SIGALRM) {
    }
    sigaction(SIGALRM, &gOldAlarm, nullptr);
    ::close(gState.wake[0]);
    ::close(gState.wake[1]);
    gState.wake[0] = gState.wake[1] = -1;
  }
}

bool Tty::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(out_, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{out_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool Tty::ReadAvailable(std::string& into) {
  pollfd p{in_, POLLIN, 0};
  int ready = ::poll(&p, 1, 0);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  char buffer[4096];
  for (;;) {
    const ssize_t r = ::read(in_, buffer, sizeof buffer);
    if (r > 0) {
      into.append(buffer, static_cast<size_t>(r));
      if (static_cast<size_t>(r) < sizeof buffer) return true;
      continue;
    }
    if (r == 0) return (p.revents & POLLHUP) == 0;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

WaitResult Tty::Wait(int timeoutMs) {
  pollfd p[2] = {{in_, POLLIN, 0}, {gState.wake[0], POLLIN, 0}};
  const int ready = ::poll(p, 2, timeoutMs);
  if (ready <= 0) return ready == 0 ? WaitResult::Timeout : WaitResult::Wake;
  if (p[1].revents & POLLIN) {
    char drain[64];
    while (::read(gState.wake[0], drain, sizeof drain) > 0) {
    }
    return WaitResult::Wake;
  }
  return WaitResult::Input;
}

TerminalSize Tty::Size() const {
  winsize ws{};
  if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return {25, 80};
  return {ws.ws_row, ws.ws_col};
}

bool Tty::TakeResize() {
  if (!gState.resized) return false;
  gState.resized = 0;
  return true;
}

bool Tty::TakeResumed() {
  if (!gState.resumed) return false;
  gState.resumed = 0;
  return true;
}

void Tty::Suspend() {
  ::raise(SIGTSTP);
}

}  // namespace host::terminal
