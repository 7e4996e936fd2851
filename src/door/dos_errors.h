#pragma once
// The error codes of the DOS services (AX with carry set), and a few of our own where DOS
// has no word for a host's error.

#include <cstdint>

namespace pc {

// 3Dh's AL bit 7, ours: the file must be this user's alone (else kNotPrivate).
inline constexpr uint8_t kOpenPrivate = 0x80;

namespace dos_error {
inline constexpr uint16_t kNone = 0x00;
inline constexpr uint16_t kInvalidFunction = 0x01;
inline constexpr uint16_t kFileNotFound = 0x02;
inline constexpr uint16_t kPathNotFound = 0x03;  // also a name too long
inline constexpr uint16_t kTooManyOpenFiles = 0x04;
inline constexpr uint16_t kAccessDenied = 0x05;
inline constexpr uint16_t kInvalidHandle = 0x06;
inline constexpr uint16_t kInsufficientMemory = 0x08;
inline constexpr uint16_t kInvalidBlock = 0x09;  // also a buffer running past memory
inline constexpr uint16_t kInvalidAccess = 0x0C;
inline constexpr uint16_t kInvalidDrive = 0x0F;
inline constexpr uint16_t kNotSameDevice = 0x11;
// DOS's "disk write-protected": the host's read-only file system (EROFS).
inline constexpr uint16_t kReadOnlyFileSystem = 0x13;
inline constexpr uint16_t kSeekError = 0x19;
inline constexpr uint16_t kGeneralFailure = 0x1F;
// DOS's "insufficient disk space": ENOSPC, EDQUOT, EFBIG, or a write that moved less.
inline constexpr uint16_t kDiskFull = 0x27;
inline constexpr uint16_t kFileExists = 0x50;
// Our own: DOS has no word for these.
inline constexpr uint16_t kIsDirectory = 0xE0;
inline constexpr uint16_t kFileIsADisk = 0xE1;  // one of the machine's disks, or a block device
// A rename that was made, but its directory could not be synced: it may not last a crash.
inline constexpr uint16_t kRenamedNotDurable = 0xE2;
// A symbolic link of another user, not followed: it may have been planted to turn a write
// of ours onto a file of the planter's choosing.
inline constexpr uint16_t kUntrustedLink = 0xE3;
// A file opened as this user's own (3Dh AL bit 7) that belongs to another user or may be
// written by others: what it holds may have been planted.
inline constexpr uint16_t kNotPrivate = 0xE4;
}  // namespace dos_error

}  // namespace pc
