#include "storage/trusted_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "storage/fd_io.h"

namespace storage {

namespace {

// As the kernel's own limit on links in a row.
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name the link at name (described by link) gives, relative names taken from the
// link's directory: 0, EPERM when the link is not to be followed, or the errno that
// stopped reading it.
int FollowOne(const std::string& name, const struct stat& link, std::string& next,
              UntrustedLink* refused) {
  const std::string dir = DirectoryOf(name);
  struct stat dirSt {};
  if (::stat(dir.c_str(), &dirSt) != 0) return errno;
  if (!LinkTrusted(link.st_uid, dirSt)) {
    if (refused != nullptr) *refused = {name, static_cast<uint32_t>(link.st_uid)};
    return EPERM;
  }
  std::string target(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
  const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
  if (n < 0) return errno;
  if (static_cast<size_t>(n) == target.size()) return ENAMETOOLONG;  // it grew meanwhile
  if (n == 0) return ENOENT;
  target.resize(static_cast<size_t>(n));
  // "./" keeps a relative name a host path, never a drive name.
  next = target[0] == '/' ? target : (dir == "/" ? dir : dir + "/") + target;
  return 0;
}

}  // namespace

bool LinkTrusted(uid_t owner, const struct stat& dir) {
  return owner == ::geteuid() || owner == 0 || owner == dir.st_uid;
}

int FollowTrustedLinks(const std::string& path, std::string& target, UntrustedLink* refused) {
  target = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    // Anything but a link (or nothing at all) ends it; errors are the open's to report.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::string next;
    const int error = FollowOne(target, st, next, refused);
    if (error == EPERM || error == ENAMETOOLONG) return error;
    if (error != 0) return 0;
    target = std::move(next);
  }
  return ELOOP;
}

int OpenTrusted(const std::string& path, int flags, mode_t mode, UntrustedLink* refused) {
  std::string name = path;
  for (int i = 0; i <= kMaxLinks; ++i) {
    const int fd = ::open(name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      struct stat st {};
      // With O_PATH, O_NOFOLLOW opens a link itself.
      if ((flags & O_PATH) == 0 || (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode))) return fd;
      ::close(fd);
    } else if (errno != ELOOP && !(errno == ENOTDIR && (flags & O_DIRECTORY) != 0)) {
      // (O_DIRECTORY meets a link at the end as something other than a directory.)
      return -1;
    }
    const int openError = fd >= 0 ? ELOOP : errno;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      errno = openError;  // ELOOP: a loop in the directories on the way
      return -1;
    }
    std::string next;
    if (const int error = FollowOne(name, st, next, refused); error != 0) {
      errno = error;
      return -1;
    }
    name = std::move(next);
  }
  errno = ELOOP;
  return -1;
}

std::string UserName(uint32_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::string UntrustedLinkText(const UntrustedLink& link) {
  return "link " + link.path + " belongs to " + UserName(link.owner) + ": not followed";
}

mode_t CreationMask() {
  // Read where the kernel shows it; setting it to learn it would race with other threads.
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

mode_t ReplacementMode(const struct stat& old) {
  mode_t bits = old.st_mode & 0777;
  if (old.st_uid != ::geteuid()) bits &= 0666 & ~CreationMask();
  return bits;
}

std::string NotPrivateReason(const struct stat& st, const std::string& path) {
  if (st.st_uid != ::geteuid()) return path + " belongs to " + UserName(st.st_uid);
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    return path + " may be written by other users";
  }
  // A file of ours with another name may be one that another user linked into a shared
  // directory (where hard links are not protected): writing there writes the other name.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return path + " has other names (hard links)";
  return {};
}

std::string ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, bool trial) {
  std::string target;
  UntrustedLink refused;
  if (const int error = FollowTrustedLinks(path, target, &refused); error != 0) {
    return error == EPERM ? UntrustedLinkText(refused) : path + ": " + std::strerror(error);
  }
  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) return target + ": not a plain file";
  // mkstemp makes the file new (O_EXCL), for us alone.
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return target + ": " + std::strerror(errno);
  if (trial) {
    ::close(fd);
    ::unlink(temp.c_str());
    return {};
  }
  const mode_t mode = replacing ? ReplacementMode(old) : 0666 & ~CreationMask();
  int error = 0;
  if (WriteFully(fd, bytes.data(), bytes.size(), 0, &error) != bytes.size()) {
    if (error == 0) error = ENOSPC;
  } else if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return target + ": " + std::strerror(error);
  }
  (void)SyncDirectory(DirectoryOf(target));
  return {};
}

}  // namespace storage
