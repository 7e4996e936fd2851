#pragma once
// Tests that need a file system of their own or another user run their body in a child
// process: a private mount namespace for a small tmpfs, an ordinary user id, or a system
// call that fails on purpose.

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace child_process {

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
