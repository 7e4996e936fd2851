#pragma once
// The quick pass of a whole-disk search for the default pattern: the places volumes start
// (sector 0, each MiB boundary, each cylinder's head 0 and head 1 sector 1, the disk's last
// sector for a backup GPT), each probed by a read of only the sectors its structures lie
// in, jumping over every volume of known size. On a disk its volumes fill it reads a few
// hundred sectors, not the disk; the full scan finds the rest.

#include <cstdint>

#include "app/search/scan.h"

namespace app {

struct ProbeGeometry {
  uint64_t heads = 0;
  uint64_t sectorsPerTrack = 0;
};

// The result says quick; sectorsSearched counts the sectors the probes read.
SearchResult QuickScan(uint64_t total, ProbeGeometry geometry, WorkProgress& progress);

// The first place at or after lba where a volume is likely to start: a MiB boundary or a
// cylinder's head 0 or head 1 sector 1.
uint64_t NextProbePlace(uint64_t lba, ProbeGeometry geometry);

}  // namespace app
