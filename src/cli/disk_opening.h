#pragma once
// Opens the disks of the command line into the machine, before the full screen starts.

#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "pc/machine.h"
#include "storage/disk_image.h"

namespace cli {

struct DiskOpening {
  std::string error;                 // path and reason; empty when every disk opened
  std::vector<std::string> notices;  // for the user at start
  bool ok() const { return error.empty(); }
};

// Attaches every DISK in BIOS order (the BIOS count follows), or the demo disk in the
// current directory, made when missing (never for the input check, which reads no disk);
// sets the directory of drive C:. On an error nothing is attached.
// Every disk that can be written is wrapped in an undo journal, unless --no-journal.
DiskOpening OpenDisks(const Options& options, pc::Machine& machine);

// One DISK: an image file, a block device or an NBD URI.
storage::DiskOpenResult OpenDisk(const std::string& path, bool readOnly);
// An image beside its rescue map (PATH.map), or a disk with a map given (--map), read
// through the map: what it calls bad or not rescued yet is not shown as data. A map found
// beside that is not this image's is said and left alone; one given is refused.
std::unique_ptr<storage::DiskDevice> WithRescueMap(std::unique_ptr<storage::DiskDevice> disk,
                                                   const std::string& path,
                                                   const std::string& given,
                                                   std::vector<std::string>& notices,
                                                   std::string& refusal);
// "hdsector: PATH: reason" for a disk that did not open.
std::string OpenFailure(const std::string& path, const storage::DiskOpenResult& opened);
// How a journal names a disk: its absolute path, or its URI.
std::string DiskIdentity(const std::string& path);

}  // namespace cli
