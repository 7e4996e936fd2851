#pragma once
// hdsector --undo JOURNAL DISK: lists what the journal would put back and, after a yes,
// writes the old sectors back newest first. A journal of another disk is refused before
// anything is written, unless --force; one with an entry that fails its checks always is.

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "storage/disk_device.h"
#include "storage/disk_journal.h"
#include "storage/journal_format.h"

namespace cli {

// The exit status: 0 when everything was put back (or there was nothing to), 1 otherwise.
int RunUndo(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

// The command that undoes journal on disk, its words quoted for a shell where they need it.
std::string UndoCommand(const std::string& journal, const std::string& disk);

// What the end of a run says of a disk's undo journal, a line each: where this run's old
// sectors are and the command that puts them back, and why the journal failed.
std::string JournalNotices(const pc::JournalDisk& disk);

// The disk an undo writes to, and what names it.
struct UndoTarget {
  pc::DiskDevice& disk;
  std::string name;  // as the person gave it
  std::string path;  // as the journal names disks (see DiskIdentity)
  pc::DiskId id;
};

enum class UndoResult {
  Refused,        // the journal is not this disk's, or it cannot be put back: nothing written
  Declined,       // the answer was no: nothing written
  NothingToDo,    // no record holds old sectors: nothing written
  PutBack,        // every record was written back and made durable
  PartlyPutBack,  // some sectors could not be written back, or not made durable
};

// The checks, the list, the question and the writing back, for the journal read into
// index from journalFd (held locked by the caller).
UndoResult UndoOnto(int journalFd, const pc::JournalIndex& index, const UndoTarget& target,
                    const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cli
