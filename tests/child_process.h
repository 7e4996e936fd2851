#pragma once
// Child processes for tests. A program started as a child (the program itself, nbdkit):
// its arguments, directory and environment, where each standard stream goes, and what it
// wrote, read from all its streams at once so that none of them fills and stops it. And
// tests that need a file system of their own or another user run their body in a child
// process: a private mount namespace for a small tmpfs, an ordinary user id, or a system
// call that fails on purpose.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_process {

// How to start a program.
struct Launch {
  enum class In : uint8_t { Null, Pipe, Terminal };
  enum class Out : uint8_t { Pipe, Terminal, File };
  // argv[0] is the program: a path, or a name looked up on $PATH.
  std::vector<std::string> argv;
  std::string directory;  // empty: the test's own
  // Each "NAME=value" sets a variable, a bare "NAME" removes it.
  std::vector<std::string> environment;
  In in = In::Null;
  std::string input;  // what a pipe on standard input carries, then its end
  Out out = Out::Pipe, err = Out::Pipe;
  std::string outFile, errFile;  // for Out::File, created (or emptied) in directory
  int deathSignal = SIGKILL;     // sent to the child should the test end first
};

// How a child ended and what it wrote.
struct Ended {
  bool exited = false;    // by exit, not by a signal
  int status = -1;        // the exit status, or 128 + the signal that ended it
  bool timedOut = false;  // still running at the limit: killed
  std::string out, err;   // what its pipes, or its terminal as output, carried
};

// The exit status, or 128 + the signal, of a wait status.
inline int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// A started child and our ends of its streams.
class Child {
 public:
  explicit Child(const Launch& launch) : input_(launch.input) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int slave = -1;
    const bool terminal = launch.in == Launch::In::Terminal || launch.out == Launch::Out::Terminal;
    if ((launch.in == Launch::In::Pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
        (launch.out == Launch::Out::Pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
        (launch.err == Launch::Out::Pipe && ::pipe2(err, O_CLOEXEC) != 0) ||
        (terminal && ::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)) {
      std::fprintf(stderr, "cannot make a child's streams: %s\n", std::strerror(errno));
      return;  // no child: Finish says it never exited
    }
    for (int fd : {master_, slave}) {
      if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // the program has its terminal on 0..2
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, launch.deathSignal);
      if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
      for (const std::string& e : launch.environment) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
          ::unsetenv(e.c_str());
        } else {
          ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      if (terminal) {
        // The terminal is the child's own, as a shell's is.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
      }
      const auto file = [](const std::string& name, int flags) {
        return ::open(name.c_str(), flags | O_CLOEXEC, 0644);
      };
      const int null = file("/dev/null", O_RDWR);
      const int fds[3] = {
          launch.in == Launch::In::Pipe       ? in[0]
          : launch.in == Launch::In::Terminal ? slave
                                              : null,
          launch.out == Launch::Out::Pipe ? out[1]
          : launch.out == Launch::Out::Terminal
              ? slave
              : file(launch.outFile, O_WRONLY | O_CREAT | O_TRUNC),
          launch.err == Launch::Out::Pipe ? err[1]
          : launch.err == Launch::Out::Terminal
              ? slave
              : file(launch.errFile, O_WRONLY | O_CREAT | O_TRUNC),
      };
      for (int fd = 0; fd < 3; ++fd) {
        if (fds[fd] < 0 || ::dup2(fds[fd], fd) != fd) ::_exit(126);
      }
      std::vector<char*> argv;
      for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    for (int fd : {in[0], out[1], err[1], slave}) {
      if (fd >= 0) ::close(fd);
    }
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (in_ >= 0 && input_.empty()) CloseInput();
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_, master_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // For a child whose output goes to files: it is the caller's to wait for (Wait below).
  pid_t Release() { return std::exchange(pid_, -1); }

  // Feeds the input, reads every stream to its end and waits for the child, killing it
  // at the limit.
  Ended Finish(std::chrono::milliseconds limit) {
    Ended ended;
    if (pid_ <= 0) return ended;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string_view left = input_;
    if (in_ >= 0) ::fcntl(in_, F_SETFL, O_NONBLOCK);
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::string*> into;
      if (in_ >= 0) {
        fds.push_back({in_, POLLOUT, 0});
        into.push_back(nullptr);
      }
      for (auto [fd, text] :
           {std::pair{out_, &ended.out}, {err_, &ended.err}, {master_, &ended.out}}) {
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        into.push_back(text);
      }
      if (fds.empty()) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        ended.timedOut = true;
        ::kill(pid_, SIGKILL);
        break;
      }
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      if (::poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (into[i] == nullptr) {
          const ssize_t w = ::write(in_, left.data(), left.size());
          if (w > 0) left.remove_prefix(static_cast<size_t>(w));
          if (left.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) CloseInput();
          continue;
        }
        char buffer[4096];
        const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
        if (r > 0) {
          into[i]->append(buffer, static_cast<size_t>(r));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The end; a terminal's is EIO once no process holds it.
          Close(fds[i].fd);
        }
      }
    }
    int wstatus = 0;
    ::waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    ended.exited = WIFEXITED(wstatus);
    ended.status = StatusOf(wstatus);
    return ended;
  }

 private:
  void CloseInput() {
    ::close(in_);
    in_ = -1;
  }
  void Close(int fd) {
    for (int* mine : {&out_, &err_, &master_}) {
      if (*mine == fd) {
        ::close(fd);
        *mine = -1;
      }
    }
  }

  std::string input_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, master_ = -1;
};

// Starts the program and waits for it to end (within the limit), with all it wrote.
inline Ended Run(const Launch& launch,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
  Child child(launch);
  return child.Finish(limit);
}

// Waits for a child whose streams go to files (see Launch::Out::File) that the caller
// started and let go: its status (128 + a signal), or -1 if it had not ended at the limit
// (then it is killed).
inline int Wait(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  for (;;) {
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) return StatusOf(wstatus);
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      return -1;
    }
    ::usleep(2000);
  }
}

// Runs body in a child and hands back what it found wrong; "SKIP: why" when the machine
// cannot set the child up.
inline std::string InChild(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string found = body();
    if (!found.empty() && ::write(out[1], found.data(), found.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string found;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) found.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (the child failed)";
  return found;
}

// Variadic, so that a body with commas outside parentheses passes as one argument.
#define EXPECT_IN_CHILD(...)                                              \
  do {                                                                    \
    const std::string found_ = child_process::InChild(__VA_ARGS__);       \
    if (found_.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << found_.substr(6); \
    EXPECT_EQ(found_, "");                                                \
  } while (0)

// A line for each mismatch, for a child to report.
inline std::string Check(bool ok, const std::string& what) {
  return ok ? std::string() : what + "\n";
}

// A small tmpfs at a directory, in a private mount namespace of the child.
inline std::string MountTmpfs(const std::string& at, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("SKIP: no private mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("SKIP: cannot mount a tmpfs: ") + std::strerror(errno);
  }
  return {};
}

// The child becomes the ordinary user nobody (as root), or stays who it is.
inline std::string BecomeOrdinaryUser() {
  if (::geteuid() != 0) return {};
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0) {
    return "SKIP: cannot become an ordinary user";
  }
  return {};
}

// From here on the child's system call nr fails with error, without being made, when its
// argument arg has any of the bits of mask set (the low 32 bits of it); with atLeast, when
// the argument is at least mask instead. The kernel's own failure of a real call: for errors (a
// medium that cannot be read, a directory that cannot be synced) no file system here gives on
// demand.
inline std::string FailSystemCall(int nr, int arg, uint64_t mask, int error, bool atLeast = false) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  constexpr uint32_t kArch = 0;
  if (kArch == 0) return "SKIP: no system call filter for this machine";
#endif
  const auto low = static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * arg);
  const auto fail = static_cast<uint32_t>(SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
  const auto hi = static_cast<uint32_t>(mask >> 32), lo = static_cast<uint32_t>(mask);
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  if (atLeast) {
    // The high word first (little-endian: it follows the low one).
    program.insert(program.end(), {
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low + 4),
                                      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, hi, 3, 0),
                                      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, hi, 0, 3),
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
                                      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, lo, 0, 1),
                                      BPF_STMT(BPF_RET | BPF_K, fail),
                                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                  });
  } else {
    program.insert(program.end(), {
                                      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
                                      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, lo, 0, 1),
                                      BPF_STMT(BPF_RET | BPF_K, fail),
                                      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                                  });
  }
  const sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
    return std::string("SKIP: no system call filter: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace child_process
