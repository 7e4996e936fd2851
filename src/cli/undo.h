#pragma once
// hdsector --undo JOURNAL DISK: lists what the journal would put back and, after a yes,
// writes the old sectors back newest first. A journal of another disk is refused before
// anything is written, unless --force; one with an entry that fails its checks always is.

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "storage/disk_device.h"
#include "storage/journal_format.h"

namespace cli {

// A line read from in that says y or yes.
bool AnswerIsYes(std::FILE* in);

// The exit status: 0 when everything was put back (or there was nothing to), 1 otherwise.
int RunUndo(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

// The disk an undo writes to, and what names it.
struct UndoTarget {
  storage::DiskDevice& disk;
  std::string name;  // as the person gave it
  std::string path;  // as the journal names disks (see DiskIdentity)
  storage::DiskId id;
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
UndoResult UndoOnto(int journalFd, const storage::JournalIndex& index, const UndoTarget& target,
                    const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cli
