#pragma once
// A directory every user may write, as /tmp is, and an attacker in it: the ordinary user
// nobody, in a child process, planting links and files for a root run to trip on. Needs
// root (two users); the tests skip elsewhere. The directory is not sticky unless asked,
// so that the kernel's own link rules (fs.protected_symlinks, fs.protected_regular, which
// hold only in sticky directories) take no part whatever the machine's settings.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "child_process.h"
#include "disk_fixture.h"

namespace shared_dir {

inline constexpr uid_t kAttacker = 65534;  // nobody

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the attacker is a second user"

class SharedDir {
 public:
  explicit SharedDir(mode_t mode = 0777) { ::chmod(dir_.path().c_str(), mode); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string path() const { return dir_.path().string(); }

 private:
  disk_testing::ScratchDir dir_;
};

// Runs body as the attacker; empty when it did what it meant to.
inline std::string AsAttacker(const std::function<std::string()>& body) {
  return child_process::InChild([&]() -> std::string {
    if (std::string why = child_process::BecomeOrdinaryUser(); !why.empty()) return why;
    if (::geteuid() != kAttacker) return "not the attacker";
    return body();
  });
}

// The attacker's symbolic link at name, to target.
inline std::string PlantLink(const std::string& target, const std::string& name) {
  return AsAttacker([&]() -> std::string {
    if (::symlink(target.c_str(), name.c_str()) != 0) {
      return "cannot plant " + name + ": " + std::strerror(errno);
    }
    return {};
  });
}

// The attacker's file at name, with those bytes, open to everyone.
inline std::string PlantFile(const std::string& name, const std::string& bytes = {},
                             mode_t mode = 0666) {
  return AsAttacker([&]() -> std::string {
    std::ofstream(name, std::ios::binary) << bytes;
    if (::chmod(name.c_str(), mode) != 0) return "cannot plant " + name;
    return {};
  });
}

// A file only root may read or write, with its bytes, for the attacker to aim at.
inline void MakeSecret(const std::string& path, const std::string& bytes) {
  disk_testing::WriteFile(path, bytes);
  ::chmod(path.c_str(), 0600);
}

inline struct stat Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) st.st_nlink = 0;
  return st;
}

// A file ours alone to change: root's and writable by nobody else.
inline bool OursToChange(const std::string& path) {
  const struct stat st = Lstat(path);
  return st.st_nlink != 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

}  // namespace shared_dir
