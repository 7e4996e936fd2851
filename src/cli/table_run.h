#pragma once
// The search's findings without a screen: hdsector --list [--json] DISK... prints what the
// default search finds on each whole disk, and hdsector --write-table mbr|gpt SECTOR...
// DISK writes a table of the volumes found at those sectors, shown first and asked for.

#include <cstdio>

#include "cli/command_line.h"

namespace cli {

// 0, or 1 when a disk could not be opened or had unreadable chunks.
int RunList(const Options& options, std::FILE* out, std::FILE* err);

// 0 when the table was written; 1 when it was refused, declined or failed (nothing, or
// what the journal can put back, written).
int RunWriteTable(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cli
