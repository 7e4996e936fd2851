#pragma once
// The DOS file services of the model (INT 21h) on host files.
//
// Register interface (carry clear on success; on failure carry set and AX = a dos_error
// code, which 59h then reports again):
//   3Ch create      CX attributes (bit 0: read-only), DS:DX name -> AX handle. An existing
//                   file is emptied, as DOS does; the file is open for reading and writing.
//   3Dh open        AL access (0 read, 1 write, 2 read/write; sharing bits ignored),
//                   DS:DX name -> AX handle. Never creates and never shortens the file.
//                   AL bit 7 (DOS's "private"; ours): only a file of this user that no
//                   one else may write, else kNotPrivate.
//   3Eh close       BX handle (0..4: nothing happens). Writes gathered data out first; a
//                   failure of that (or of an earlier write) is reported, and the handle
//                   is released all the same.
//   3Fh read        BX handle, CX count, DS:DX buffer -> AX bytes read (0 at the end). A
//                   read the host fails part-way fails whole, position unchanged.
//   40h write       BX handle, CX count, DS:DX buffer -> AX bytes written. CX = 0 sets the
//                   file's length to the current position. Handle 2 (stderr) is kept for
//                   after the screen (DosFiles::StderrText). Whole aligned 4 KiB blocks
//                   of zeros written to a regular file become holes; holes are read
//                   without reading them.
//   41h delete      DS:DX name.
//   42h seek        AL origin (0 start, 1 current, 2 end), BX handle, CX:DX offset
//                   (unsigned from the start, signed otherwise) -> DX:AX position. AL = 2
//                   with CX:DX = 0 gives the file's length. A position below 0 or past
//                   FFFFFFFFh fails with kSeekError and leaves the position unchanged
//                   (it would wrap in DX:AX).
//   42h wide seek   our own, AL = 80h + origin (80h, 81h, 82h), BX handle, SI:DI:CX:DX a
//                   signed 64-bit offset (SI the top word, DX the bottom) -> SI:DI:DX:AX
//                   the 64-bit position. Positions are 64-bit inside; this reaches them.
//   56h rename      DS:DX old name, ES:DI new name. Unlike DOS, an existing file of the new
//                   name is replaced (atomically, by the host's rename), and the directory
//                   is synced, so a file written beside a target and renamed over it is
//                   never half there. A regular file replaced so hands its permission bits
//                   to the new one (no more than a created file gets, when it was another
//                   user's); a file of 5Bh that replaces none gets a created file's. A new name
//                   that is a disk, a block device, another kind of special file or a directory is
//                   refused. When the directory cannot be synced the rename has still been made:
//                   kRenamedNotDurable.
//   5Bh create new  CX attributes, DS:DX name -> AX handle, as 3Ch but for a name that
//                   is free: kFileExists for any file there, a link included. The file is
//                   this user's alone (0600) until 56h renames it.
//   59h extended    BX = 0 -> AX the last error, BH class, BL suggested action, CH locus,
//       error       and (our own) DX the host's errno of that error, 0 if none.
//   60h true name   DS:SI name, ES:DI buffer of CX bytes (ours; DOS's holds 128) -> the
//                   host path the name leads to as ASCIIZ: symbolic links at its end are
//                   followed to the name they give, which need not exist. kPathNotFound
//                   for a loop of links or a buffer too small. A link that another user
//                   planted is not followed: kUntrustedLink, and the buffer holds the link's
//                   host path and its owner's name, each ASCIIZ.
//   68h commit      BX handle. Writes gathered data out and syncs the file (fsync).
//
// Handles 0..4 are the standard devices: only 2 is connected (writes to it are kept);
// files get 5..kMaxHandles-1. Writes are gathered and reads read ahead in blocks of
// kGatherBytes, so a write error may surface at a later call that writes the data out
// (a write, a seek away, a read, 68h or 3Eh); after one, every write, commit and close of
// that handle fails with it, so lost data is never reported as saved.
//
// Links: 3Ch, 3Dh and 60h follow a symbolic link at the end of a name only when it belongs
// to this user, to root or to its directory's owner; another fails with kUntrustedLink.
//
// Names: "C:\dir\file" (and "c:", "C:file", "\dir\file" on the current drive C:) means
// the --drive-c directory with backslashes turned into slashes; another drive letter fails
// with kInvalidDrive. Any other name is a host path used exactly as typed. Opening for
// writing, creating, deleting or renaming onto a file that is one of the machine's disks
// (the same device and inode), or any block device, fails with kFileIsADisk. A FIFO
// that nobody reads fails with kAccessDenied rather than waiting for a reader. Reading
// sequentially where the last read ended goes through the read-ahead block; a read
// elsewhere is made on its own. Two handles on one file do not see each other's
// gathered writes until they are written out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/dos_errors.h"
#include "pc/dos/dos_drives.h"
#include "storage/disk_device.h"
#include "storage/trusted_paths.h"

namespace pc {

// The host path a DOS name means; error is kInvalidDrive for a drive other than C:.
struct MappedName {
  std::string hostPath;
  uint16_t error = dos_error::kNone;
};
MappedName MapDosName(const DosDrives& drives, std::string_view name);

// What a file service call gave: a DOS error (and the host errno behind it) or a value.
struct FileResult {
  uint16_t error = dos_error::kNone;
  int hostErrno = 0;
  uint64_t value = 0;
  bool ok() const { return error == dos_error::kNone; }
};

// A call that failed with a DOS error, and the host errno behind it (0 when none).
inline FileResult FileFailure(uint16_t error, int hostErrno = 0) {
  return {.error = error, .hostErrno = hostErrno, .value = 0};
}

// The DOS error for a host errno; path (when given) tells a missing file from a missing
// directory.
uint16_t DosErrorFor(int hostErrno, const std::string& path = {});

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// The open files of one machine, on host paths (names already mapped).
class DosFiles {
 public:
  static constexpr int kMaxHandles = 20;  // as FILES=20
  static constexpr int kFirstFileHandle = 5;
  static constexpr int kStderrHandle = 2;
  static constexpr size_t kGatherBytes = size_t{1} << 20;
  static constexpr size_t kStderrLimit = size_t{64} << 10;

  DosFiles();
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // disks: the host files of the machine's disks, never to be opened for writing.
  FileResult Create(const std::string& path, uint16_t attributes,
                    std::span<const storage::HostFileId> disks);
  // Fails with kFileExists when path names anything, a link included.
  FileResult CreateNew(const std::string& path, uint16_t attributes);
  FileResult Open(const std::string& path, uint8_t access,
                  std::span<const storage::HostFileId> disks);
  FileResult Close(int handle);
  FileResult Read(int handle, std::span<uint8_t> out);
  FileResult Write(int handle, std::span<const uint8_t> in);
  // limit: the largest position the caller can be told of.
  FileResult Seek(int handle, SeekOrigin origin, int64_t offset, uint64_t limit);
  FileResult Commit(int handle);
  FileResult Delete(const std::string& path, std::span<const storage::HostFileId> disks);
  FileResult Rename(const std::string& from, const std::string& to,
                    std::span<const storage::HostFileId> disks);
  // The path at the end of the symbolic links path names, or kPathNotFound for a loop;
  // kUntrustedLink (and *refused) for a link of another user.
  static FileResult TrueName(const std::string& path, std::string& name,
                             storage::UntrustedLink* refused = nullptr);

  // The most recent failure, for 59h.
  const FileResult& LastError() const { return lastError_; }
  void NoteResult(const FileResult& r) {
    if (!r.ok()) lastError_ = r;
  }

  // What the program wrote to handle 2, to be printed once the screen is gone (the first
  // kStderrLimit bytes).
  const std::string& StderrText() const { return stderr_; }

 private:
  struct OpenFile;
  OpenFile* Find(int handle);
  int FreeHandle() const;
  FileResult Adopt(int fd, bool canRead, bool canWrite);

  // Files made by CreateNew, and the mode each gets when renamed into a new name.
  struct PrivateFile {
    storage::HostFileId id;
    mode_t mode;
  };

  std::vector<std::unique_ptr<OpenFile>> files_;  // indexed by handle
  std::vector<PrivateFile> privateFiles_;
  FileResult lastError_;
  std::string stderr_;
};

// INT 21h file functions; false when AH is not one of them.
class Machine;
struct RegisterArray;
bool DosFileService(Machine& m, RegisterArray& r);

}  // namespace pc
