#pragma once
// Files in directories that other users may write (/tmp, which is drive C: when the
// program starts there). The program runs as root on real disks, so a symbolic link
// planted there could turn a write of ours onto any file: a link is followed only when it
// belongs to this user, to root or to the owner of its directory (the kernel's rule for
// sticky directories, which may be switched off), and files of our own are made new.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace storage {

// A symbolic link that was not followed.
struct UntrustedLink {
  std::string path;
  uint32_t owner = 0;  // its owner's user id
};

// Whether a link of that owner, in the directory dir, may be followed.
bool LinkTrusted(uid_t owner, const struct stat& dir);

// Where path leads at the end of the symbolic links it names (path itself when it is no
// link or does not exist), each followed only when trusted: 0, ELOOP for a loop, or
// EPERM with *refused naming the link that was not followed.
int FollowTrustedLinks(const std::string& path, std::string& target, UntrustedLink* refused);

// open(2) of path whose links at the end are followed only when trusted: -1 with errno
// EPERM and *refused filled for one that is not. The name reached is opened with
// O_NOFOLLOW, so a link swapped in meanwhile fails (ELOOP) rather than being followed.
int OpenTrusted(const std::string& path, int flags, mode_t mode, UntrustedLink* refused);

// "link PATH belongs to USER: not followed"
std::string UntrustedLinkText(const UntrustedLink& link);

// The name of a user, or the number when the user has none.
std::string UserName(uint32_t uid);

// The process's file creation mask.
mode_t CreationMask();

// The permission bits for a file of ours that replaces the file old: old's own when it was
// ours, else no more than a new file of ours gets, so that a file another user planted
// (mode 666) never makes our replacement theirs to change.
mode_t ReplacementMode(const struct stat& old);

// Why a directory or file (described by st, named path) may not hold what only this user
// may see and change: another user's, or writable by others (a directory that is sticky
// keeps its entries to their owners, and may be). Empty when it may.
std::string NotPrivateReason(const struct stat& st, const std::string& path);

// Writes bytes to path through a file made new beside it (0600 while written), synced and
// renamed over it; a link at path is followed only when trusted, and the file it names is
// replaced. Empty on success, else the reason, with nothing at path changed. A trial makes
// the file beside it and removes it again: whether the real one would go ahead.
std::string ReplaceFile(const std::string& path, std::span<const uint8_t> bytes,
                        bool trial = false);

}  // namespace storage
