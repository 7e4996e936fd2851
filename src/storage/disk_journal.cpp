#include "storage/disk_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "storage/fd_io.h"
#include "storage/journal_format.h"
#include "storage/trusted_paths.h"

namespace storage {

namespace {

// Old sectors are read and appended a mebibyte at a time.
constexpr uint32_t kBlockSectors = 2048;
constexpr int kMaxAttempts = 100;

// mkdir -p, each new directory for this user alone.
int MakeDirectories(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// The journal directory, opened to make every journal in it by name relative to it: -1
// with why set when it is not ours alone (old sectors of a disk, and what --undo writes
// back, are nobody else's to read or change).
int OpenDirectory(const std::string& dir, std::string& why) {
  if (const int e = MakeDirectories(dir); e != 0) {
    why = "undo journal directory " + dir + ": " + std::strerror(e);
    return -1;
  }
  UntrustedLink refused;
  const int fd = OpenTrusted(dir, O_RDONLY | O_DIRECTORY, 0, &refused);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    why = refused.path.empty() ? "undo journal directory " + dir + ": " + std::strerror(errno)
                               : "undo journal directory: " + UntrustedLinkText(refused);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (const std::string reason = NotPrivateReason(st, dir); !reason.empty()) {
    why = "undo journal directory " + reason + ": not used";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens the journal name in dir, made new when missing (0600, never through a link);
// error is set when it cannot be.
int OpenOrMake(int dir, const std::string& name, int& error) {
  for (int tries = 0; tries < kMaxAttempts; ++tries) {
    int fd = ::openat(dir, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: opened as it is
    }
    error = fd < 0 ? errno : 0;
    return fd;
  }
  error = EEXIST;
  return -1;
}

// Opens (or makes) the journal name in dir, locked for this run alone as long as it is
// open. -1 with error 0 when another run holds it, or it is no plain file: the next name
// is for this run then.
int OpenLocked(int dir, const std::string& name, struct stat& st, int& error) {
  error = 0;
  for (int tries = 0; tries < kMaxAttempts; ++tries) {
    const int fd = OpenOrMake(dir, name, error);
    if (fd < 0) {
      // A link there is no journal of ours, and is passed over like one of another disk.
      if (error == ELOOP) error = 0;
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? 0 : errno;
      ::close(fd);
      return -1;
    }
    // Looked at only once locked: the run that held it may have written to it since.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return -1;
    }
    // Between the open and the lock the name may have gone to another file (--undo sets
    // a journal aside under another name when it is done): then it is opened again.
    struct stat named {};
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

}  // namespace

std::string JournalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string DefaultJournalDirectory(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') {
    return std::string(xdgStateHome) + "/hdsector";
  }
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/hdsector";
  return {};
}

std::string JournalFileName(const std::string& identity, const std::string& date, int attempt) {
  std::string name = identity;
  if (const size_t scheme = name.find("://"); scheme != std::string::npos) {
    // A URI: its export name.
    std::string rest = name.substr(scheme + 3);
    rest = rest.substr(0, rest.find('?'));
    const size_t slash = rest.find('/');
    name = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (name.empty()) name = "nbd";
  } else {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
      name = name.substr(slash + 1);
    }
  }
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  if (name.empty()) name = "disk";
  if (name[0] == '.') name[0] = '_';
  // Appended one by one: GCC 12 at -O3 misreads the joined form as an overlapping copy.
  name.append("-").append(date);
  if (attempt > 1) name.append("-").append(std::to_string(attempt));
  return name.append(".journal");
}

namespace {

// A word as a shell takes it back: quoted when it holds more than plain characters.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+:=@%,") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string UndoCommand(const std::string& journal, const std::string& disk) {
  return "hdsector --undo " + ShellWord(journal) + " " + ShellWord(disk);
}

JournalDisk::JournalDisk(std::unique_ptr<DiskDevice> inner, std::string identity,
                         JournalSettings settings)
    : WrappedDisk(std::move(inner)),
      identity_(std::move(identity)),
      settings_(std::move(settings)) {}

JournalDisk::~JournalDisk() {
  CloseJournal();
}

void JournalDisk::CloseJournal() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sessionWritten_ = false;
}

bool JournalDisk::Fail(const std::string& what, int error) {
  failure_ = what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
  // The disk itself had no error: the status names the journal, Failure() the reason.
  SetHostError(0);
  return false;
}

bool JournalDisk::Open() {
  if (fd_ >= 0) return sessionWritten_ || WriteSession();
  std::string why;
  const int dir = OpenDirectory(settings_.directory, why);
  if (dir < 0) return Fail(why, 0);
  const bool opened = OpenIn(dir);
  ::close(dir);
  return opened && WriteSession();
}

bool JournalDisk::OpenIn(int dir) {
  const std::string date = JournalDate();
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string name = JournalFileName(identity_, date, attempt);
    const std::string path = settings_.directory + "/" + name;
    // Locked before its index is read: another run's journal is passed over, as one of
    // another disk is below, so that two runs never append to one journal.
    struct stat st {};
    int error = 0;
    const int fd = OpenLocked(dir, name, st, error);
    if (fd < 0 && error != 0) return Fail("undo journal " + path, error);
    if (fd < 0) continue;
    // One another user made, or may change, could feed --undo forged sectors.
    if (const std::string reason = NotPrivateReason(st, path); !reason.empty()) {
      ::close(fd);
      return Fail("undo journal " + reason + ": not used", 0);
    }
    bool fresh = st.st_size == 0;
    if (!fresh) {
      // Today's journal of this disk goes on; one of another disk, or one we cannot read,
      // is left as it is and the next name is tried.
      const JournalIndex index = ReadJournalIndex(fd);
      const bool ours = index.error.empty() && !index.sessions.empty() &&
                        index.sessions.back().path == identity_ &&
                        index.sessions.back().sectors == SectorCount() &&
                        index.sessions.back().disk == IdentifyDisk(identity_);
      if (!ours) {
        ::close(fd);
        continue;
      }
      // A cut-off entry holds nothing that can be put back: this run goes on after the last
      // whole one.
      if (index.incompleteTail && ::ftruncate(fd, static_cast<off_t>(index.validBytes)) != 0) {
        ::close(fd);
        return Fail("undo journal " + path, errno);
      }
      end_ = index.validBytes;
    }
    ::fchmod(fd, 0600);
    fd_ = fd;
    path_ = path;
    if (fresh) {
      end_ = 0;
      if (!AppendBytes(JournalFileHead())) return false;
      // The new name must last as long as the records in it.
      (void)::fsync(dir);
    }
    return true;
  }
  return Fail("undo journal: no free name in " + settings_.directory, 0);
}

// Each run's records follow a session entry naming the disk as it was before them.
bool JournalDisk::WriteSession() {
  std::vector<uint8_t> sector0(kSectorBytes);
  JournalSession session;
  session.id = NewSessionId();
  session.time = std::time(nullptr);
  session.path = identity_;
  session.sectors = SectorCount();
  session.sector0Hash = inner().Read(0, 1, sector0) == disk_status::kOk ? SectorHash(sector0) : 0;
  session.disk = IdentifyDisk(identity_);
  sessionWritten_ = AppendBytes(SessionEntry(session));
  sessionId_ = session.id;
  return sessionWritten_;
}

bool JournalDisk::AppendBytes(const std::vector<uint8_t>& bytes) {
  int e = 0;
  if (WriteFully(fd_, bytes.data(), bytes.size(), end_, &e) != bytes.size()) {
    // Whatever part of it landed is cut off again, so the journal stays whole.
    (void)!::ftruncate(fd_, static_cast<off_t>(end_));
    return Fail("undo journal " + path_, e != 0 ? e : ENOSPC);
  }
  end_ += bytes.size();
  return true;
}

bool JournalDisk::Append(uint64_t lba, uint64_t count) {
  if (!Open()) return false;
  std::vector<uint8_t> old;
  for (uint64_t done = 0; done < count;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlockSectors, count - done));
    old.resize(size_t{n} * kSectorBytes);
    if (inner().Read(lba + done, n, old) == disk_status::kOk) {
      if (!AppendBytes(RecordEntry(sessionId_, std::time(nullptr), lba + done, n, old))) {
        return false;
      }
      ++records_;
      done += n;
      continue;
    }
    // Sector by sector: what cannot be read is noted, there being nothing to put back.
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t at = lba + done + i;
      std::span<uint8_t> one(old.data(), kSectorBytes);
      const bool readable = inner().Read(at, 1, one) == disk_status::kOk;
      const int64_t now = std::time(nullptr);
      const auto entry = readable ? RecordEntry(sessionId_, now, at, 1, one)
                                  : UnreadableEntry(sessionId_, now, at, 1);
      if (!AppendBytes(entry)) return false;
      if (readable) ++records_;
    }
    done += n;
  }
  return true;
}

bool JournalDisk::SyncJournal() {
  if (::fdatasync(fd_) != 0) return Fail("undo journal " + path_, errno);
  return true;
}

bool JournalDisk::Announced(uint64_t lba, uint64_t count) const {
  return announcedCount_ != 0 && lba >= announcedLba_ &&
         InsideDisk(lba - announcedLba_, count, announcedCount_);
}

std::vector<std::string> JournalDisk::ClosingNotices() const {
  std::vector<std::string> notices;
  // Only a journal that holds this run's old sectors is named: one that failed before its
  // first record holds nothing to put back.
  if (records_ > 0) {
    notices.push_back("the old sectors of " + Name() + " are in the undo journal " + path_ +
                      "; to put them back: " + UndoCommand(path_, identity_));
  }
  if (!failure_.empty()) notices.push_back(Name() + ": " + failure_ + "; the write was not made");
  for (std::string& notice : inner().ClosingNotices()) notices.push_back(std::move(notice));
  return notices;
}

uint8_t JournalDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  const bool announced = Announced(lba, count);
  if (!(announced && withoutUndo_)) {
    bool kept = announced || Append(lba, count);
    // What sector 0 is about to hold, so that --undo can recognise the disk afterwards.
    if (kept && lba == 0 && (!announced || Open())) {
      kept = AppendBytes(
          Sector0Entry(sessionId_, std::time(nullptr), SectorHash(in.first(kSectorBytes))));
    }
    if (!kept || ((!announced || lba == 0) && !SyncJournal())) return disk_status::kJournalFailed;
  }
  return WrappedDisk::WriteSectors(lba, count, in);
}

UndoCover JournalDisk::Cover(uint64_t lba, uint64_t count) const {
  if (ReadOnly() || !InsideDisk(lba, count, SectorCount())) return UndoCover::None;
  return count > settings_.limitBytes / kSectorBytes ? UndoCover::TooLarge : UndoCover::Covered;
}

uint8_t JournalDisk::BeginWrites(uint64_t lba, uint64_t count, bool withoutUndo,
                                 uint64_t& journaled) {
  announcedCount_ = 0;
  if (ReadOnly()) return disk_status::kWriteProtected;
  if (!InsideDisk(lba, count, SectorCount()) || journaled > count) {
    return disk_status::kSectorNotFound;
  }
  if (withoutUndo) journaled = count;
  if (journaled < count) {
    const uint64_t n = std::min(kStepSectors, count - journaled);
    if (!Append(lba + journaled, n)) return disk_status::kJournalFailed;
    journaled += n;
    if (journaled < count) return disk_status::kOk;
  }
  if (!withoutUndo && count != 0 && !SyncJournal()) return disk_status::kJournalFailed;
  SetHostError(0);
  announcedLba_ = lba;
  announcedCount_ = count;
  withoutUndo_ = withoutUndo;
  return disk_status::kOk;
}

}  // namespace storage
