#pragma once
// hdsector --undo JOURNAL DISK: lists what the journal would put back and, after a yes,
// writes the old sectors back newest first. A journal of another disk, or one with a
// record that fails its checksum, is refused before anything is written.

#include <cstdio>

#include "cli/command_line.h"

namespace cli {

// The exit status: 0 when everything was put back (or there was nothing to), 1 otherwise.
int RunUndo(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cli
