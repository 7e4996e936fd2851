#include "cli/undo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/disk_opening.h"
#include "hddll/disk_request.h"
#include "storage/disk_device.h"
#include "storage/disk_journal.h"
#include "storage/fd_io.h"
#include "storage/journal_format.h"
#include "storage/trusted_paths.h"

namespace cli {

namespace {

std::string TimeText(int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// "1 sector", "2 sectors".
std::string Counted(uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string Sectors(uint64_t lba, uint64_t count) {
  return count == 1 ? "sector " + std::to_string(lba)
                    : "sectors " + std::to_string(lba) + "-" + std::to_string(lba + count - 1);
}

// The sessions name the disk by its path, its host ids and its size: each must be this one.
std::string CheckIdentity(const storage::JournalIndex& index, const UndoTarget& target) {
  for (const storage::JournalSession& s : index.sessions) {
    if (s.path != target.path) return "it was written for " + s.path + ", not for " + target.path;
    if (s.disk != target.id) {
      return target.path + " is not the disk it was written for (that was " +
             storage::DiskIdText(s.disk) + ", this is " + storage::DiskIdText(target.id) + ")";
    }
    if (s.sectors != target.disk.SectorCount()) {
      return "it is the journal of " + s.path + ", a disk of " + std::to_string(s.sectors) +
             " sectors; this disk has " + std::to_string(target.disk.SectorCount());
    }
  }
  return {};
}

// Walking back from the disk as it is now through the records, newest first, sector 0
// must be what the last write to it put there (or, where that write failed, what it held
// before), and come out as each session's entry says it was before that session's
// writes: else the disk is another one, or it was changed behind the journal's back.
std::string CheckSector0(const storage::JournalIndex& index, storage::DiskDevice& disk) {
  std::vector<uint8_t> sector0(storage::kSectorBytes);
  if (disk.Read(0, 1, sector0) != storage::disk_status::kOk)
    return "sector 0 of the disk is unreadable";
  auto refusal = [&](const storage::JournalSession& session) {
    return "it is the journal of " + session.path + " and sector 0 of this disk is not " +
           "what the journal holds for it (another disk, or one written without the " +
           "journal since " + TimeText(session.time) + ")";
  };
  size_t next = index.records.size();
  std::vector<uint64_t> written;  // what the writes to sector 0 since the last record put there
  for (size_t s = index.sessions.size(); s-- > 0;) {
    while (next > 0 && index.records[next - 1].session == s) {
      const storage::JournalRecord& r = index.records[--next];
      if (r.sector0Note) written.push_back(r.newSector0Hash);
      if (!r.holdsSector0) continue;
      const uint64_t now = storage::SectorHash(sector0);
      bool known = now == storage::SectorHash(r.sector0);
      for (uint64_t h : written) known = known || now == h;
      if (!written.empty() && !known) return refusal(index.sessions[s]);
      written.clear();
      sector0 = r.sector0;
    }
    const storage::JournalSession& session = index.sessions[s];
    if (session.sector0Hash != 0 && storage::SectorHash(sector0) != session.sector0Hash) {
      return refusal(session);
    }
  }
  return {};
}

// A journal with an entry that fails its checks is refused whole, whatever the options.
bool Damaged(const storage::JournalIndex& index, const std::string& journalPath, std::FILE* err) {
  if (index.error.empty()) return false;
  std::fprintf(err, "hdsector: %s: %s: nothing written\n", journalPath.c_str(),
               index.error.c_str());
  return true;
}

// An undone journal is kept, but under a name that is no longer today's journal of its
// disk, so that a later run starts a new one and a later --undo does not put these
// sectors back again: <name>.journal becomes <name>.undone (<name>-2.undone, ... when
// taken; nothing is overwritten). Empty, with error set, when it could not be renamed.
std::string SetAside(const std::string& path, int& error) {
  constexpr std::string_view kSuffix = ".journal";
  std::string base = path;
  if (base.size() > kSuffix.size() && base.ends_with(kSuffix)) {
    base.resize(base.size() - kSuffix.size());
  }
  error = EEXIST;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    // Appended one by one: GCC 12 at -O3 misreads the joined form as an overlapping copy.
    std::string name = base;
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    name.append(".undone");
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      if (error == EEXIST) continue;
      if (error != EINVAL && error != ENOSYS) return {};
      // A file system without the rename that never replaces: a new link, then the old
      // name goes.
      if (::link(path.c_str(), name.c_str()) != 0) {
        error = errno;
        if (error == EEXIST) continue;
        return {};
      }
      if (::unlink(path.c_str()) != 0) {
        error = errno;
        ::unlink(name.c_str());
        return {};
      }
    }
    const std::string dir = std::filesystem::path(name).parent_path().string();
    (void)storage::SyncDirectory(dir.empty() ? "." : dir);
    error = 0;
    return name;
  }
  return {};
}

// "20-23, 57, 90-91" for a set of sectors, the first few runs of it.
std::string SectorRuns(const std::set<uint64_t>& sectors) {
  constexpr size_t kShownRuns = 20;
  std::string text;
  size_t runs = 0;
  for (auto it = sectors.begin(); it != sectors.end();) {
    const uint64_t first = *it;
    uint64_t last = first;
    for (++it; it != sectors.end() && *it == last + 1; ++it) last = *it;
    if (++runs > kShownRuns) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(first);
    // Appended one by one: GCC 12 at -O3 misreads the joined form as an overlapping copy.
    if (last != first) text.append("-").append(std::to_string(last));
  }
  if (runs > kShownRuns) text += " and " + Counted(runs - kShownRuns, "more run");
  return text;
}

}  // namespace

UndoResult UndoOnto(int journalFd, const storage::JournalIndex& index, const UndoTarget& target,
                    const Options& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  const std::string& journalPath = options.undoJournal;
  const char* diskName = target.name.c_str();
  if (Damaged(index, journalPath, err)) return UndoResult::Refused;
  storage::DiskDevice& disk = target.disk;
  if (disk.ReadOnly()) {
    std::fprintf(err, "hdsector: %s: cannot be written: nothing written\n", diskName);
    return UndoResult::Refused;
  }
  std::string refusal = CheckIdentity(index, target);
  if (refusal.empty()) refusal = CheckSector0(index, disk);
  if (!refusal.empty()) {
    if (!options.force) {
      std::fprintf(err,
                   "hdsector: %s does not belong to %s: %s: nothing written (--force puts it "
                   "back all the same)\n",
                   journalPath.c_str(), diskName, refusal.c_str());
      return UndoResult::Refused;
    }
    std::fprintf(err, "hdsector: %s does not belong to %s: %s; put back all the same (--force)\n",
                 journalPath.c_str(), diskName, refusal.c_str());
  }

  uint64_t sectors = 0, records = 0;
  for (const storage::JournalRecord& r : index.records) {
    if (!r.unreadable && !r.sector0Note) sectors += r.count, ++records;
  }
  std::fprintf(out, "%s: the undo journal of %s\n", journalPath.c_str(),
               index.sessions.empty() ? diskName : index.sessions.back().path.c_str());
  // Newest first; the blocks of one long run, journaled in a row, as one line.
  for (size_t i = index.records.size(); i-- > 0;) {
    const storage::JournalRecord& r = index.records[i];
    if (r.sector0Note) continue;
    uint64_t first = r.lba, count = r.count;
    while (i > 0) {
      const storage::JournalRecord& before = index.records[i - 1];
      if (before.sector0Note || before.unreadable || r.unreadable || before.session != r.session ||
          before.lba + before.count != first) {
        break;
      }
      first = before.lba;
      count += before.count;
      --i;
    }
    std::fprintf(out, "  %s  %s%s\n", TimeText(r.time).c_str(), Sectors(first, count).c_str(),
                 r.unreadable ? ": unreadable before it was overwritten, not put back" : "");
  }
  if (index.incompleteTail) {
    // The program stopped while appending (before that write was made) or the file was cut
    // since: which, the journal cannot tell.
    std::fprintf(out,
                 "  (the journal ends early, inside the entry at byte %llu: what it held is not "
                 "known; the records before it are listed and can be put back)\n",
                 static_cast<unsigned long long>(index.validBytes));
  }
  if (records == 0) {
    std::fprintf(out, "Nothing to put back.\n");
    return UndoResult::NothingToDo;
  }
  std::fprintf(out, "Write the old bytes of %s (%s) back to %s, newest first? ",
               Counted(sectors, "sector").c_str(), Counted(records, "record").c_str(), diskName);
  if (options.yes) {
    std::fprintf(out, "yes (--yes)\n");
  } else {
    std::fprintf(out, "[y/N] ");
    std::fflush(out);
    if (!AnswerIsYes(in)) {
      std::fprintf(out, "Nothing written.\n");
      return UndoResult::Declined;
    }
  }

  // Every sector that takes the write is put back. Newest first, so a sector written twice
  // ends as it was before the first write; one is left out only when the write of its
  // oldest record failed.
  std::set<uint64_t> failed;
  std::optional<hddll::DiskError> firstFailure;
  const auto wrote = [&](uint64_t lba, uint64_t count, uint8_t status) {
    if (status == storage::disk_status::kOk) {
      failed.erase(failed.lower_bound(lba), failed.lower_bound(lba + count));
      return;
    }
    if (!firstFailure) firstFailure = hddll::DiskError{status, disk.LastHostError()};
    for (uint64_t s = lba; s < lba + count; ++s) failed.insert(s);
  };
  std::vector<uint8_t> bytes;
  for (size_t i = index.records.size(); i-- > 0;) {
    const storage::JournalRecord& r = index.records[i];
    if (r.unreadable || r.sector0Note) continue;
    if (!storage::ReadRecordBytes(journalFd, r, bytes)) {
      std::fprintf(err, "hdsector: %s: the record of %s no longer reads back whole\n",
                   journalPath.c_str(), Sectors(r.lba, r.count).c_str());
      for (uint64_t s = r.lba; s < r.lba + r.count; ++s) failed.insert(s);
      continue;
    }
    const uint8_t status = disk.Write(r.lba, r.count, bytes);
    if (status == storage::disk_status::kOk || r.count == 1) {
      wrote(r.lba, r.count, status);
      continue;
    }
    // The record did not go as a whole: sector by sector, what can be written is.
    for (uint32_t k = 0; k < r.count; ++k) {
      const std::span<const uint8_t> one(bytes.data() + size_t{k} * storage::kSectorBytes,
                                         storage::kSectorBytes);
      wrote(r.lba + k, 1, disk.Write(r.lba + k, 1, one));
    }
  }
  // Durable before it is called done.
  if (const uint8_t status = disk.Commit(); status != storage::disk_status::kOk) {
    std::fprintf(err,
                 "hdsector: %s: the sectors put back could not be made durable (status %s); "
                 "the journal is kept\n",
                 diskName, hddll::StatusCode(status).c_str());
    return UndoResult::PartlyPutBack;
  }
  if (!failed.empty()) {
    std::fprintf(out, "Put back %s on %s; %s could not be.\n",
                 Counted(sectors - std::min<uint64_t>(sectors, failed.size()), "sector").c_str(),
                 diskName, Counted(failed.size(), "sector").c_str());
    std::fprintf(err,
                 "hdsector: %s: not put back%s: %s %s; the journal is kept: once the disk "
                 "takes them, put them back with %s --force\n",
                 diskName,
                 firstFailure ? (" (" + hddll::DiskErrorText(*firstFailure) + ")").c_str() : "",
                 failed.size() == 1 ? "sector" : "sectors", SectorRuns(failed).c_str(),
                 storage::UndoCommand(journalPath, target.name).c_str());
    return UndoResult::PartlyPutBack;
  }
  std::fprintf(out, "Put back %s on %s.", Counted(sectors, "sector").c_str(), diskName);
  return UndoResult::PutBack;
}

bool AnswerIsYes(std::FILE* in) {
  char line[64];
  if (std::fgets(line, sizeof line, in) == nullptr) return false;
  std::string answer(line);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
    answer.pop_back();
  }
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

int RunUndo(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  const std::string& journalPath = options.undoJournal;
  const std::string& diskPath = options.disks.front();
  storage::UntrustedLink refused;
  const int fd = storage::OpenTrusted(journalPath, O_RDONLY, 0, &refused);
  if (fd < 0) {
    std::fprintf(err, "hdsector: %s: %s\n", journalPath.c_str(),
                 refused.path.empty()
                     ? std::strerror(errno)
                     : (storage::UntrustedLinkText(refused) + ": nothing written").c_str());
    return 1;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A running program that holds the journal may still add to it; as long as this one
  // holds it, none can.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      std::fprintf(err,
                   "hdsector: %s: a running hdsector holds this journal and may still add to "
                   "it; undo once that program has ended: nothing written\n",
                   journalPath.c_str());
    } else {
      std::fprintf(err, "hdsector: %s: cannot be locked: %s: nothing written\n",
                   journalPath.c_str(), std::strerror(errno));
    }
    return 1;
  }
  // Locked, but another --undo may have set it aside meanwhile.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(journalPath.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    std::fprintf(err, "hdsector: %s: renamed while it was opened: nothing written\n",
                 journalPath.c_str());
    return 1;
  }
  // Records another user could have written are no undo of ours: they could put anything
  // on the disk.
  if (const std::string reason = storage::NotPrivateReason(held, journalPath); !reason.empty()) {
    std::fprintf(err, "hdsector: the undo journal %s: nothing written\n", reason.c_str());
    return 1;
  }

  const storage::JournalIndex index = storage::ReadJournalIndex(fd);
  // Before the disk is opened: a journal that cannot be used says so first.
  if (Damaged(index, journalPath, err)) return 1;
  storage::DiskOpenResult opened = OpenDisk(diskPath, false);
  if (!opened.disk) {
    std::fprintf(err, "%s\n", OpenFailure(diskPath, opened).c_str());
    return 1;
  }
  const std::string path = DiskIdentity(diskPath);
  const UndoTarget target{*opened.disk, diskPath, path, storage::IdentifyDisk(path)};
  switch (UndoOnto(fd, index, target, options, in, out, err)) {
    case UndoResult::Refused:
    case UndoResult::Declined:
    case UndoResult::PartlyPutBack:
      return 1;
    case UndoResult::NothingToDo:
      return index.incompleteTail ? 1 : 0;
    case UndoResult::PutBack:
      break;
  }
  int error = 0;
  const std::string undone = SetAside(journalPath, error);
  if (undone.empty()) {
    std::fprintf(out, "\n");
    std::fprintf(err,
                 "hdsector: %s: could not be renamed (%s); remove it, or a later run adds to "
                 "it and an --undo of it puts these sectors back again\n",
                 journalPath.c_str(), std::strerror(error));
    return 1;
  }
  std::fprintf(out, " The journal is kept as %s; remove it when it is no longer needed.\n",
               undone.c_str());
  if (index.incompleteTail) {
    std::fprintf(err, "hdsector: %s: ends early: whatever its cut entry held was not put back\n",
                 journalPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace cli
