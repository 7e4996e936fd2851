#pragma once
// Tests that need a file system of their own or another user run their body in a child
// process: a private mount namespace for a small tmpfs, or an ordinary user id.

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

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

}  // namespace child_process
