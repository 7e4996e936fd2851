#pragma once
// A block device as a disk (/dev/sdb, /dev/loop0): its size and logical sector size from
// the kernel, opened exclusively for writing.

#include <string>

#include "storage/disk_image.h"

namespace storage {

// A device in use (mounted: EBUSY), on a read-only medium or writable only by others
// opens read-only with a notice; a logical sector size other than 512 gives a notice, the sectors
// staying 512-byte units at byte offset LBA x 512 through the kernel's buffered path.
DiskOpenResult OpenBlockDevice(const std::string& path, bool readOnly);

}  // namespace storage
