#pragma once
// Runs the real program on a pseudo-terminal and reads what it draws through libvterm,
// as a person's terminal would show it. It can answer the kitty keyboard query as kitty
// does, resize the terminal, send signals, and waits for a condition with a generous
// timeout instead of sleeping.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

inline constexpr std::chrono::milliseconds kPtyTimeout{15000};
// Longer than the key-repeat gap the terminal host allows between a held key's repeats.
inline constexpr std::chrono::milliseconds kPersonsEnterGap{120};
inline constexpr uint32_t kRightHalf = 0xFFFFFFFF;

class PtyHarness {
 public:
  struct Options {
    int rows = 25;
    int columns = 80;
    std::vector<std::string> args;
    // Answer the kitty flags query and keep kitty's stack of pushed flags.
    bool kitty = false;
    // Environment for the program on top of a plain xterm one; a value of nullptr unsets.
    std::vector<std::pair<std::string, const char*>> env;
    // The program's working directory; empty: a fresh one of its own, removed afterwards,
    // so a demo disk made there never lands beside the tests.
    std::string directory;
    // The user (and group of the same number) the program runs as; the tests' own if none.
    std::optional<uid_t> user;
    // Whether the terminal has an alternate screen (GNU screen with altscreen off has none).
    bool altScreen = true;
    // A file for the program's standard error in place of the terminal, so that what it
    // says there outlives a terminal closed under it.
    std::string stderrFile;
  };

  explicit PtyHarness(Options options) : options_(std::move(options)) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options_.rows);
    ws.ws_col = static_cast<unsigned short>(options_.columns);
    std::vector<std::string> argv{HDSECTOR_BINARY};
    argv.insert(argv.end(), options_.args.begin(), options_.args.end());
    directory_ = options_.directory;
    if (directory_.empty()) {
      std::string tmpl = (std::filesystem::temp_directory_path() / "hdsector-pty-XXXXXX").string();
      if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      directory_ = ownedDirectory_ = tmpl;
    }
    // The terminal's modes are read before the program exists: read afterwards, they could
    // already be the program's raw mode.
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
      throw std::runtime_error("openpty failed");
    }
    tcgetattr(master_, &initialModes_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(master_);
      if (login_tty(slave) != 0) _exit(125);
      // The program starts as from a fresh shell, whatever the tests were started from
      // (nohup, a background job): every signal at its default and none blocked.
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit noCore{0, 0};  // crash tests must not leave core files behind
      setrlimit(RLIMIT_CORE, &noCore);
      if (options_.user && (setgid(*options_.user) != 0 || setuid(*options_.user) != 0)) {
        _exit(125);
      }
      if (chdir(directory_.c_str()) != 0) _exit(126);
      if (!options_.stderrFile.empty()) {
        const int err = open(options_.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, 2) != 2) _exit(126);
        close(err);
      }
      setenv("TERM", "xterm-256color", 1);
      unsetenv("COLORTERM");
      for (const auto& [name, value] : options_.env) {
        if (value != nullptr) {
          setenv(name.c_str(), value, 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(slave);
    vt_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtyHarness::OnOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &PtyHarness::OnTermProp;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    static const VTermParserCallbacks fallbacks = [] {
      VTermParserCallbacks c{};
      c.csi = &PtyHarness::OnUnknownCsi;
      return c;
    }();
    vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
    vterm_screen_enable_altscreen(screen_, options_.altScreen ? 1 : 0);
    vterm_screen_reset(screen_, 1);
  }

  ~PtyHarness() {
    if (running_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
    if (!ownedDirectory_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(ownedDirectory_, ec);
    }
  }

  const std::string& directory() const { return directory_; }

  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // Writes bytes as typed. A write holding an Enter goes at a person's pace after the
  // last one (see PaceEnter).
  void Send(std::string_view bytes) {
    if (bytes.find('\r') != std::string_view::npos) {
      PaceEnter();
      lastEnter_ = std::chrono::steady_clock::now();
      const long long before = BytesRead();
      enterReadAt_ = before < 0 ? -1 : before + static_cast<long long>(bytes.size());
    }
    while (!bytes.empty()) {
      const ssize_t w = write(master_, bytes.data(), bytes.size());
      if (w <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(w));
    }
  }

  // Waits, reading the output, until an Enter may follow the last one sent: without key
  // releases the program takes an Enter that follows another within a key-repeat interval
  // for the same key held down, which no person's two presses are. A benchmark calls it
  // before it starts its clock.
  // The program times an Enter by when it reads it, so the gap counts from that read: an
  // Enter it read late would else come too close before the next.
  void PaceEnter() {
    if (!lastEnter_) return;
    auto from = *lastEnter_;
    if (enterReadAt_ >= 0) {
      WaitFor([&] {
        const long long n = BytesRead();
        return !running_ || n < 0 || n >= enterReadAt_;
      });
      enterReadAt_ = -1;
      from = std::max(from, std::chrono::steady_clock::now());
    }
    const auto due = from + kPersonsEnterGap;
    while (std::chrono::steady_clock::now() < due) Pump(5);
  }

  // Reads the program's output until the condition holds; false after the timeout.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kPtyTimeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      Pump(20);
    }
  }

  bool WaitForText(int row, int column, std::string_view text) {
    return WaitFor([&] { return Text(row, column, Utf8Length(text)) == text; });
  }
  bool WaitForRowContaining(int row, std::string_view text) {
    return WaitFor([&] { return Row(row).find(text) != std::string::npos; });
  }

  // Waits for the program to end and reads all it wrote; false after the timeout.
  bool WaitForExit(std::chrono::milliseconds timeout = kPtyTimeout) {
    const bool ended = WaitFor([&] { return !running_; }, timeout);
    if (ended) {
      while (Pump(0)) {
      }
    }
    return ended;
  }
  // The wait status of the ended program.
  int Status() const { return status_; }
  bool Running() const { return running_; }

  void Resize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    vterm_set_size(vt_, rows, columns);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  void Signal(int sig) { kill(pid_, sig); }

  // Closes the terminal as a person closing its window does: the program's session gets
  // SIGHUP and its reads and writes on the terminal fail from here on.
  void CloseTerminal() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Sends bytes and waits until the program has read them (its read count has grown by
  // at least as many), so that what follows is known to come after.
  bool SendAndWaitTaken(std::string_view bytes) {
    const long long before = BytesRead();
    Send(bytes);
    return before >= 0 &&
           WaitFor([&] { return BytesRead() >= before + static_cast<long long>(bytes.size()); });
  }
  long long BytesRead() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/io").c_str(), "r");
    if (f == nullptr) return -1;
    long long n = -1;
    char name[64];
    long long value = 0;
    while (std::fscanf(f, "%63s %lld", name, &value) == 2) {
      if (std::string_view(name) == "rchar:") n = value;
    }
    std::fclose(f);
    return n;
  }

  // Cells, rows and columns counted from 1.
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  // The colours of a cell; the right cell of a double-width character has its left's.
  VTermScreenCell Colours(int row, int column) const {
    VTermScreenCell c = Cell(row, column);
    if (c.chars[0] == kRightHalf && column > 1) c = Cell(row, column - 1);
    return c;
  }
  uint32_t Char(int row, int column) const { return Cell(row, column).chars[0]; }
  int Width(int row, int column) const { return Cell(row, column).width; }
  // The text of a run of cells, the right cell of a double-width character left out.
  std::string Text(int row, int column, int cells) const {
    std::string s;
    for (int c = column; c < column + cells; ++c) {
      const uint32_t ch = Char(row, c);
      if (ch == kRightHalf) continue;
      AppendUtf8(s, ch == 0 ? U' ' : static_cast<char32_t>(ch));
    }
    return s;
  }
  std::string Row(int row) const { return Text(row, 1, columns()); }
  // Indexed colour numbers as SGR names them (0..15), -1 for the default colour, or
  // 0x1000000 | rgb for a direct colour.
  static int ColourOf(const VTermColor& c, bool background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
  }
  int Fg(int row, int column) const { return ColourOf(Colours(row, column).fg, false); }
  int Bg(int row, int column) const { return ColourOf(Colours(row, column).bg, true); }
  bool Blink(int row, int column) const { return Colours(row, column).attrs.blink != 0; }

  VTermPos Cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }
  bool AltScreen() const { return altScreen_; }
  int columns() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    return cols;
  }

  const std::string& Output() const { return output_; }
  int KittyFlags() const { return kittyStack_.empty() ? 0 : kittyStack_.back(); }
  int KittyDepth() const { return static_cast<int>(kittyStack_.size()); }

  termios Modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  const termios& InitialModes() const { return initialModes_; }

  static void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Cells a UTF-8 text takes when its CJK characters are double width.
  static int Utf8Length(std::string_view s) {
    int cells = 0;
    for (size_t i = 0; i < s.size();) {
      const auto lead = static_cast<unsigned char>(s[i]);
      const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      cells += (n == 3 && lead >= 0xE4 && lead <= 0xE9) ? 2 : 1;
      i += n;
    }
    return cells;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> lastEnter_;
  // The program's read count once it has read the write holding the last Enter.
  long long enterReadAt_ = -1;
  // One read of the program's output (waiting up to timeoutMs); false when nothing came.
  bool Pump(int timeoutMs) {
    if (running_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        running_ = false;
        status_ = status;
      }
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) return false;
    char buffer[8192];
    const ssize_t r = read(master_, buffer, sizeof buffer);
    if (r <= 0) return false;
    output_.append(buffer, static_cast<size_t>(r));
    TrackKittyStack();
    vterm_input_write(vt_, buffer, static_cast<size_t>(r));
    vterm_screen_flush_damage(screen_);
    return true;
  }

  static void OnOutput(const char* s, size_t len, void* user) {
    static_cast<PtyHarness*>(user)->Send(std::string_view(s, len));
  }

  static int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<PtyHarness*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self->cursorShape_ = val->number;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->altScreen_ = val->boolean != 0;
        break;
      default:
        break;
    }
    return 1;
  }

  // The kitty flags query, which libvterm hands on as unknown: answered in stream order,
  // so before libvterm's own answer to a device attributes query that follows it.
  static int OnUnknownCsi(const char* leader, const long*, int, const char*, char command,
                          void* user) {
    auto* self = static_cast<PtyHarness*>(user);
    if (command != 'u' || leader == nullptr || leader[0] != '?' || !self->options_.kitty) return 0;
    self->Send("\x1b[?" + std::to_string(self->KittyFlags()) + "u");
    return 1;
  }

  // Pushes (CSI > flags u) and pops (CSI < n u) of kitty flags, read from the raw bytes:
  // libvterm's parser drops a CSI with the '<' marker before any callback sees it.
  void TrackKittyStack() {
    while (scanned_ < output_.size()) {
      const size_t at = output_.find("\x1b[", scanned_);
      if (at == std::string::npos) {
        scanned_ = output_.size() - (output_.back() == '\x1b' ? 1 : 0);
        return;
      }
      size_t i = at + 2;
      if (i >= output_.size()) {
        scanned_ = at;
        return;
      }
      const char marker = output_[i];
      if (marker != '>' && marker != '<') {
        scanned_ = i;
        continue;
      }
      ++i;
      long n = -1;
      while (i < output_.size() && output_[i] >= '0' && output_[i] <= '9') {
        n = (n < 0 ? 0 : n * 10) + (output_[i] - '0');
        ++i;
      }
      if (i >= output_.size()) {
        scanned_ = at;
        return;
      }
      scanned_ = i;
      if (output_[i] != 'u' || !options_.kitty) continue;
      if (marker == '>') {
        kittyStack_.push_back(n < 0 ? 0 : static_cast<int>(n));
      } else {
        for (long k = 0; k < (n < 0 ? 1 : n) && !kittyStack_.empty(); ++k) kittyStack_.pop_back();
      }
    }
  }

  std::string directory_;
  std::string ownedDirectory_;
  Options options_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool running_ = true;
  int status_ = 0;
  termios initialModes_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  bool cursorVisible_ = true;
  int cursorShape_ = 0;
  bool altScreen_ = false;
  std::vector<int> kittyStack_;
  size_t scanned_ = 0;
};

}  // namespace testing_support
