#pragma once
// hdsector --rescue DISK IMAGE [MAPFILE] without a screen: progress lines on stderr, a
// summary at the end.

#include <cstdio>

#include "app/transfers/rescue.h"
#include "cli/command_line.h"
#include "cli/disk_opening.h"
#include "pc/machine.h"

namespace cli {

// Exit status: 0 every sector rescued, 1 some are bad, 2 refused or failed. A SIGINT,
// SIGTERM or SIGHUP stops the run after the read in hand with the map written; the
// process then ends by that signal (endingSignal).
struct RescueRunOutcome {
  int status = 0;
  int endingSignal = 0;
};
RescueRunOutcome RunRescueWithoutScreen(const Options& options, std::FILE* out, std::FILE* err);

// The rescue's DISK, opened read-only (so nothing can write it) as drive 80h.
DiskOpening OpenRescueDisk(const Options& options, pc::Machine& machine);
// IMAGE and MAPFILE (IMAGE.map when none is given) and the retries of the command line.
app::RescueJob RescueJobFor(const Options& options);

}  // namespace cli
