#include "pc/dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/page_aligned.h"
#include "storage/fd_io.h"
#include "storage/trusted_paths.h"

namespace pc {

namespace {

// The directory part of a path, for telling a missing file from a missing directory.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileResult FailureFor(int hostErrno, const std::string& path = {}) {
  return FileFailure(DosErrorFor(hostErrno, path), hostErrno);
}

FileResult Success(uint64_t value = 0) {
  return {.error = dos_error::kNone, .hostErrno = 0, .value = value};
}

storage::HostFileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The permission bits DOS's read-only attribute (bit 0) stands for.
mode_t CreatedMode(uint16_t attributes) {
  return (attributes & 0x01) != 0 ? 0444 : 0666;
}

// Writing into a disk while the program reads it would destroy what it saves.
bool IsADisk(const struct stat& st, std::span<const storage::HostFileId> disks) {
  return S_ISBLK(st.st_mode) || std::find(disks.begin(), disks.end(), IdOf(st)) != disks.end();
}

// A name typed by the user may be a FIFO without a reader: that fails (ENXIO) rather than
// hanging the program. Files then behave as usual. A link at its end that another user
// planted is not followed: kUntrustedLink.
int OpenNoWait(const std::string& path, int flags, mode_t mode, FileResult& failure) {
  storage::UntrustedLink refused;
  const int fd = storage::OpenTrusted(path, flags | O_NONBLOCK | O_NOCTTY, mode, &refused);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    failure = refused.path.empty() ? FailureFor(errno, path)
                                   : FileFailure(dos_error::kUntrustedLink, EPERM);
  }
  return fd;
}

}  // namespace

uint16_t DosErrorFor(int hostErrno, const std::string& path) {
  switch (hostErrno) {
    case 0:
      return dos_error::kNone;
    case ENOENT: {
      struct stat st {};
      if (!path.empty() && (::stat(ParentOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        return dos_error::kPathNotFound;
      }
      return dos_error::kFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case ENXIO:  // a FIFO nobody reads, a device that is not there
      return dos_error::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EBUSY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EISDIR:
      return dos_error::kIsDirectory;
    case EROFS:
      return dos_error::kReadOnlyFileSystem;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskFull;
    case EEXIST:
    case ENOTEMPTY:
      return dos_error::kFileExists;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW:
      return dos_error::kSeekError;
    default:
      return dos_error::kGeneralFailure;
  }
}

// One open host file with its block buffer: gathered writes (dirty) or read-ahead (clean).
struct DosFiles::OpenFile {
  enum class Buffer : uint8_t { Empty, Reading, Writing };

  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  uint64_t position = 0;
  uint64_t nextSequential = 0;             // the byte right after the last read
  base::PageAlignedVector<uint8_t> block;  // kGatherBytes once used
  Buffer buffer = Buffer::Empty;
  uint64_t blockStart = 0;
  size_t blockBytes = 0;
  FileResult failed;              // a write that was lost; sticks to the handle
  storage::DataExtent dataKnown;  // holes are read as zeros without reading them

  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }

  void EnsureBlock() {
    if (block.empty()) block.resize(kGatherBytes);
  }

  uint64_t BlockEnd() const { return blockStart + blockBytes; }

  // Writes the gathered bytes out. A failure is kept: those bytes are gone.
  FileResult Flush() {
    if (buffer == Buffer::Writing && blockBytes > 0) {
      int err = 0;
      dataKnown.Forget();
      const size_t put = storage::WriteSparse(fd, block.data(), blockBytes, blockStart, &err);
      if (put != blockBytes) {
        // A write that moves nothing without an error is a full medium too.
        if (err == 0) err = ENOSPC;
        failed = FileFailure(DosErrorFor(err), err);
      } else {
        storage::StartWriteBack(fd, blockStart, blockBytes);
      }
    }
    buffer = Buffer::Empty;
    blockBytes = 0;
    return failed;
  }

  // By seeking to the end: a block device read as a file has no size in fstat.
  FileResult Length(uint64_t& length) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return FailureFor(errno);
    length = static_cast<uint64_t>(end);
    if (buffer == Buffer::Writing) length = std::max(length, BlockEnd());
    return Success();
  }
};

DosFiles::DosFiles() : files_(kMaxHandles) {}

DosFiles::~DosFiles() {
  // As DOS does at a program's end: what was written reaches the file.
  for (auto& f : files_) {
    if (f) f->Flush();
  }
}

DosFiles::OpenFile* DosFiles::Find(int handle) {
  if (handle < kFirstFileHandle || handle >= kMaxHandles) return nullptr;
  return files_[static_cast<size_t>(handle)].get();
}

int DosFiles::FreeHandle() const {
  for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
    if (!files_[static_cast<size_t>(h)]) return h;
  }
  return -1;
}

FileResult DosFiles::Adopt(int fd, bool canRead, bool canWrite) {
  const int h = FreeHandle();
  if (h < 0) {
    ::close(fd);
    return FileFailure(dos_error::kTooManyOpenFiles);
  }
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->canRead = canRead;
  f->canWrite = canWrite;
  files_[static_cast<size_t>(h)] = std::move(f);
  return Success(static_cast<uint64_t>(h));
}

FileResult DosFiles::Create(const std::string& path, uint16_t attributes,
                            std::span<const storage::HostFileId> disks) {
  // Checked first: the file is emptied before it gets a handle.
  if (FreeHandle() < 0) return FileFailure(dos_error::kTooManyOpenFiles);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (IsADisk(st, disks)) return FileFailure(dos_error::kFileIsADisk);
    if (S_ISDIR(st.st_mode)) return FileFailure(dos_error::kIsDirectory, EISDIR);
  }
  // Not O_TRUNC: what the name means is checked on the open file before it is emptied.
  FileResult refused = Success();
  const int fd = OpenNoWait(path, O_RDWR | O_CREAT, CreatedMode(attributes), refused);
  if (fd < 0) return refused;
  if (::fstat(fd, &st) != 0) {
    refused = FailureFor(errno);
  } else if (IsADisk(st, disks)) {
    refused = FileFailure(dos_error::kFileIsADisk);
  } else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    refused = FailureFor(errno);
  }
  if (!refused.ok()) {
    ::close(fd);
    return refused;
  }
  return Adopt(fd, true, true);
}

FileResult DosFiles::CreateNew(const std::string& path, uint16_t attributes) {
  if (FreeHandle() < 0) return FileFailure(dos_error::kTooManyOpenFiles);
  // Made new, never an existing file or a link's target (O_EXCL), and readable by nobody
  // else while it is written; the rename that puts it in place gives it its mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return FailureFor(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const FileResult failed = FailureFor(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return failed;
  }
  privateFiles_.push_back({IdOf(st), CreatedMode(attributes) & ~storage::CreationMask()});
  return Adopt(fd, true, true);
}

FileResult DosFiles::Open(const std::string& path, uint8_t access,
                          std::span<const storage::HostFileId> disks) {
  const uint8_t mode = access & 0x07;
  if (mode > 2) return FileFailure(dos_error::kInvalidAccess);
  if (FreeHandle() < 0) return FileFailure(dos_error::kTooManyOpenFiles);
  const bool canRead = mode != 1;
  const bool canWrite = mode != 0;
  struct stat st {};
  if (canWrite && ::stat(path.c_str(), &st) == 0 && IsADisk(st, disks)) {
    return FileFailure(dos_error::kFileIsADisk);
  }
  const int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  FileResult refused = Success();
  const int fd = OpenNoWait(path, flags, 0, refused);
  if (fd < 0) return refused;
  if (::fstat(fd, &st) != 0) {
    refused = FailureFor(errno);
  } else if (S_ISDIR(st.st_mode)) {
    // A directory opens for reading on the host; as a file it means nothing.
    refused = FileFailure(dos_error::kIsDirectory, EISDIR);
  } else if (canWrite && IsADisk(st, disks)) {
    refused = FileFailure(dos_error::kFileIsADisk);
  } else if ((access & kOpenPrivate) != 0 && !storage::NotPrivateReason(st, path).empty()) {
    refused = FileFailure(dos_error::kNotPrivate, EPERM);
  }
  if (!refused.ok()) {
    ::close(fd);
    return refused;
  }
  if (canRead) storage::AdviseSequential(fd);  // an image is read back from end to end
  return Adopt(fd, canRead, canWrite);
}

FileResult DosFiles::Close(int handle) {
  if (handle >= 0 && handle < kFirstFileHandle) return Success();
  OpenFile* f = Find(handle);
  if (f == nullptr) return FileFailure(dos_error::kInvalidHandle);
  FileResult result = f->Flush();
  const int fd = f->fd;
  f->fd = -1;
  if (::close(fd) != 0 && result.ok() && errno != EINTR) result = FailureFor(errno);
  files_[static_cast<size_t>(handle)].reset();
  return result;
}

FileResult DosFiles::Read(int handle, std::span<uint8_t> out) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return FileFailure(dos_error::kInvalidHandle);
  if (!f->canRead) return FileFailure(dos_error::kAccessDenied);
  if (f->buffer == OpenFile::Buffer::Writing) {
    if (FileResult r = f->Flush(); !r.ok()) return r;
  }
  // Sequential reads go through the read-ahead block; a read elsewhere goes on its own,
  // so that hopping about costs no megabyte per read.
  const bool sequential = f->position == f->nextSequential;
  const uint64_t from = f->position;
  size_t done = 0;
  int err = 0;
  while (done < out.size()) {
    if (f->buffer == OpenFile::Buffer::Reading && f->position >= f->blockStart &&
        f->position < f->BlockEnd()) {
      const size_t from = static_cast<size_t>(f->position - f->blockStart);
      const size_t take = std::min(out.size() - done, f->blockBytes - from);
      std::memcpy(out.data() + done, f->block.data() + from, take);
      done += take;
      f->position += take;
      continue;
    }
    if (sequential) {
      f->EnsureBlock();
      f->buffer = OpenFile::Buffer::Reading;
      f->blockStart = f->position;
      f->blockBytes =
          storage::ReadHoles(f->fd, f->block.data(), kGatherBytes, f->position, f->dataKnown, &err);
      if (f->blockBytes > 0) continue;
      f->buffer = OpenFile::Buffer::Empty;
    } else {
      const size_t got = storage::ReadHoles(f->fd, out.data() + done, out.size() - done,
                                            f->position, f->dataKnown, &err);
      done += got;
      f->position += got;
    }
    if (err != 0) {
      // The bytes before a medium error are no short read: that would look like the end.
      f->position = from;
      return FailureFor(err);
    }
    break;  // the end of the file
  }
  f->nextSequential = f->position;
  return Success(done);
}

FileResult DosFiles::Write(int handle, std::span<const uint8_t> in) {
  if (handle == kStderrHandle) {
    const size_t room = kStderrLimit - std::min(kStderrLimit, stderr_.size());
    stderr_.append(reinterpret_cast<const char*>(in.data()), std::min(room, in.size()));
    return Success(in.size());
  }
  OpenFile* f = Find(handle);
  if (f == nullptr) return FileFailure(dos_error::kInvalidHandle);
  if (!f->canWrite) return FileFailure(dos_error::kAccessDenied);
  if (!f->failed.ok()) return f->failed;
  if (f->buffer == OpenFile::Buffer::Reading) f->buffer = OpenFile::Buffer::Empty;
  if (f->buffer == OpenFile::Buffer::Writing && f->position != f->BlockEnd()) {
    if (FileResult r = f->Flush(); !r.ok()) return r;
  }
  if (in.empty()) {
    // DOS: a write of nothing sets the length of the file to the position.
    if (FileResult r = f->Flush(); !r.ok()) return r;
    f->dataKnown.Forget();
    if (::ftruncate(f->fd, static_cast<off_t>(f->position)) != 0) return FailureFor(errno);
    return Success(0);
  }
  f->EnsureBlock();
  size_t done = 0;
  while (done < in.size()) {
    if (f->buffer == OpenFile::Buffer::Empty) {
      f->buffer = OpenFile::Buffer::Writing;
      f->blockStart = f->position;
      f->blockBytes = 0;
    }
    const size_t take = std::min(in.size() - done, kGatherBytes - f->blockBytes);
    std::memcpy(f->block.data() + f->blockBytes, in.data() + done, take);
    f->blockBytes += take;
    f->position += take;
    done += take;
    if (f->blockBytes == kGatherBytes) {
      if (FileResult r = f->Flush(); !r.ok()) return r;
    }
  }
  return Success(done);
}

FileResult DosFiles::Seek(int handle, SeekOrigin origin, int64_t offset, uint64_t limit) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return FileFailure(dos_error::kInvalidHandle);
  uint64_t base = 0;
  if (origin == SeekOrigin::Current) base = f->position;
  if (origin == SeekOrigin::End) {
    if (FileResult r = f->Length(base); !r.ok()) return r;
  }
  constexpr uint64_t kMaxPosition = std::numeric_limits<int64_t>::max();
  limit = std::min(limit, kMaxPosition);
  uint64_t target = 0;
  if (offset < 0) {
    const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
    if (back > base) return FileFailure(dos_error::kSeekError, EINVAL);
    target = base - back;
  } else {
    const uint64_t ahead = static_cast<uint64_t>(offset);
    if (ahead > limit || base > limit - ahead) return FileFailure(dos_error::kSeekError, EOVERFLOW);
    target = base + ahead;
  }
  if (target > limit) return FileFailure(dos_error::kSeekError, EOVERFLOW);
  if (f->buffer == OpenFile::Buffer::Writing && target != f->BlockEnd()) {
    if (FileResult r = f->Flush(); !r.ok()) return r;
  }
  f->position = target;
  return Success(target);
}

FileResult DosFiles::Commit(int handle) {
  if (handle >= 0 && handle < kFirstFileHandle) return Success();
  OpenFile* f = Find(handle);
  if (f == nullptr) return FileFailure(dos_error::kInvalidHandle);
  if (FileResult r = f->Flush(); !r.ok()) return r;
  if (f->canWrite && ::fsync(f->fd) != 0 && errno != EINVAL) {
    f->failed = FailureFor(errno);
    return f->failed;
  }
  return Success();
}

FileResult DosFiles::Delete(const std::string& path, std::span<const storage::HostFileId> disks) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && IsADisk(st, disks)) {
    return FileFailure(dos_error::kFileIsADisk);
  }
  if (::unlink(path.c_str()) != 0) return FailureFor(errno, path);
  std::erase_if(privateFiles_, [&](const PrivateFile& p) { return p.id == IdOf(st); });
  return Success();
}

FileResult DosFiles::Rename(const std::string& from, const std::string& to,
                            std::span<const storage::HostFileId> disks) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return FailureFor(errno, from);
  const bool fromIsFile = S_ISREG(st.st_mode);
  const auto made = std::find_if(privateFiles_.begin(), privateFiles_.end(),
                                 [&](const PrivateFile& p) { return p.id == IdOf(st); });
  std::optional<mode_t> mode;
  if (fromIsFile && made != privateFiles_.end()) mode = made->mode;
  // The new name's old file is replaced: never a disk, a device node or a directory.
  if (::lstat(to.c_str(), &st) == 0) {
    if (IsADisk(st, disks)) return FileFailure(dos_error::kFileIsADisk);
    if (S_ISDIR(st.st_mode)) return FileFailure(dos_error::kIsDirectory, EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return FileFailure(dos_error::kAccessDenied);
    // Who may read and write the file stays as its owner set it, as far as it was ours.
    // Not the set-id bits: the new file may have another owner.
    if (fromIsFile && S_ISREG(st.st_mode)) mode = storage::ReplacementMode(st);
  }
  // A file system without modes refuses; that is all.
  if (mode) (void)::chmod(from.c_str(), *mode);
  if (::rename(from.c_str(), to.c_str()) != 0) return FailureFor(errno, to);
  if (made != privateFiles_.end()) privateFiles_.erase(made);
  // The new name lasts only once its directory is on the medium; the rename is made
  // either way, and the caller must not say otherwise.
  if (const int err = storage::SyncDirectory(ParentOf(to)); err != 0) {
    return FileFailure(dos_error::kRenamedNotDurable, err);
  }
  return Success();
}

FileResult DosFiles::TrueName(const std::string& path, std::string& name,
                              storage::UntrustedLink* refused) {
  switch (storage::FollowTrustedLinks(path, name, refused)) {
    case 0:
      return Success();
    case EPERM:
      return FileFailure(dos_error::kUntrustedLink, EPERM);
    case ELOOP:
      return FileFailure(dos_error::kPathNotFound, ELOOP);
    default:
      return FileFailure(dos_error::kPathNotFound);
  }
}

}  // namespace pc
