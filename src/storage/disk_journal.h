#pragma once
// A disk whose every write can be undone: before a write reaches the inner disk, the
// sectors it overwrites are read and appended to an undo journal, which is synced before
// the write goes ahead. A transfer announces the run it is about to overwrite (INT 13h
// function D0h, see services.h), so that the whole run is journaled in large blocks with
// one sync, instead of a sync per chunk; writes outside an announced run are journaled
// one by one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/disk_wrapper.h"

namespace storage {

inline constexpr uint64_t kDefaultJournalLimit = uint64_t{1} << 30;

struct JournalSettings {
  // Made (0700) on the first record; refused when another user's or writable by others.
  std::string directory;
  uint64_t limitBytes = kDefaultJournalLimit;
};

// How the undo journal would take an announced run of sectors.
enum class UndoCover : uint8_t { Covered = 0, TooLarge = 1, None = 2 };

class JournalDisk : public WrappedDisk {
 public:
  // identity names the disk in the journal (its absolute path or its URI).
  JournalDisk(std::unique_ptr<DiskDevice> inner, std::string identity, JournalSettings settings);
  ~JournalDisk() override;
  JournalDisk(const JournalDisk&) = delete;
  JournalDisk& operator=(const JournalDisk&) = delete;

  JournalDisk* Journal() override { return this; }
  SectorRun NextData(uint64_t lba) override { return inner().NextData(lba); }
  // Where the old sectors are and why the journal failed, then the inner disk's notices.
  std::vector<std::string> ClosingNotices() const override;

  UndoCover Cover(uint64_t lba, uint64_t count) const;
  // Writes into the run follow: its old sectors are journaled first, or, withoutUndo (the
  // user's choice for a run past the limit), not at all. Each call journals a step of
  // kStepSectors from journaled on and counts them there; once all are in (the journal
  // synced), the run is ready for its writes.
  static constexpr uint64_t kStepSectors = 2048;
  uint8_t BeginWrites(uint64_t lba, uint64_t count, bool withoutUndo, uint64_t& journaled);
  void EndWrites() { announcedCount_ = 0; }

  // The journal is held, locked against other runs, from the first write on; this lets
  // go of it. A later write opens today's journal again and starts a new session in it.
  void CloseJournal();

  // Empty until the journal was first opened for a record.
  const std::string& JournalPath() const { return path_; }
  // The records this run wrote (the old sectors it holds, or sectors it could not read).
  uint64_t RecordsWritten() const { return records_; }
  // The name the journal knows the disk by: its absolute path or its URI.
  const std::string& Identity() const { return identity_; }
  // Why the journal last failed; empty when it never did.
  const std::string& Failure() const { return failure_; }

 protected:
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;

 private:
  bool Open();
  bool OpenIn(int dir);
  bool WriteSession();
  bool Append(uint64_t lba, uint64_t count);
  bool AppendBytes(const std::vector<uint8_t>& bytes);
  bool SyncJournal();
  bool Fail(const std::string& what, int error);
  bool Announced(uint64_t lba, uint64_t count) const;

  std::string identity_;
  JournalSettings settings_;
  std::string path_;
  int fd_ = -1;
  uint64_t end_ = 0;  // where the next entry goes
  bool sessionWritten_ = false;
  uint64_t sessionId_ = 0;
  uint64_t records_ = 0;
  std::string failure_;
  uint64_t announcedLba_ = 0;
  uint64_t announcedCount_ = 0;
  bool withoutUndo_ = false;
};

// The directory journals go to by default: $XDG_STATE_HOME/hdsector, else
// $HOME/.local/state/hdsector; empty when neither names an absolute directory.
std::string DefaultJournalDirectory(const char* xdgStateHome, const char* home);

// The command that undoes journal on disk, its words quoted for a shell where they need it.
std::string UndoCommand(const std::string& journal, const std::string& disk);

// Today's date as journal names carry it: YYYY-MM-DD, local time.
std::string JournalDate();

// <disk name>-<date>.journal for a disk's identity (path or URI) on the given day.
std::string JournalFileName(const std::string& identity, const std::string& date, int attempt);

}  // namespace storage
