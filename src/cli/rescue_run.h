#pragma once
// hdsector --rescue DISK IMAGE [MAPFILE] without a screen: progress lines on stderr, a
// summary at the end.

#include <cstdio>

#include "cli/command_line.h"

namespace cli {

// Exit status: 0 every sector rescued, 1 some are bad, 2 refused or failed. A SIGINT,
// SIGTERM or SIGHUP stops the run after the read in hand with the map written; the
// process then ends by that signal (endingSignal).
struct RescueRunOutcome {
  int status = 0;
  int endingSignal = 0;
};
RescueRunOutcome RunRescueWithoutScreen(const Options& options, std::FILE* out, std::FILE* err);

// The map's name when none is given: IMAGE.map.
std::string DefaultMapName(const std::string& image);

}  // namespace cli
