#pragma once
// Where the drive letters of DOS file names lead on the host, for the DOS file services.

#include <string>

namespace pc {

struct DosDrives {
  // The host directory of drive C:, absolute so that the mapping never follows a change
  // of the working directory.
  std::string driveC = ".";
};

}  // namespace pc
