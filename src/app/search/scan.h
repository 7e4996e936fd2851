#pragma once
// The scan of a range of sectors for a byte pattern, chunk by chunk, and what it found.
// It draws nothing: the screen that runs it passes a WorkProgress.

#include <cstdint>
#include <string>
#include <vector>

#include "app/chunks.h"
#include "app/search/findings.h"
#include "app/work_progress.h"

namespace app {

// The boot-sector signature, the default pattern.
inline const std::string kSignaturePattern = "\x55\xAA";
inline constexpr int kSignatureOffset = 510;
// More than this many entries are counted, not listed.
inline constexpr size_t kMaxListed = 10000;
// Unreadable chunks named in the result; the rest are counted.
inline constexpr size_t kMaxNamedUnreadable = 8;

struct PatternMatch {
  uint64_t lba = 0;
  uint32_t offset = 0;
};

struct SearchResult {
  // The pattern was 55h AAh: every sector was also checked for the structures that mark
  // a volume or a table, and what was found is folded into findings.
  bool signature = false;
  // The quick pass's probes only (QuickScan): what the full scan would add is not in it.
  bool quick = false;
  Findings findings;
  uint64_t diskSectors = 0;           // the disk searched
  std::vector<PatternMatch> matches;  // any other pattern: every match
  // Every occurrence, listed or not; for 55h AAh the sectors that end in it.
  uint64_t matchCount = 0;
  uint64_t unlisted = 0;
  uint64_t sectorsSearched = 0;
  uint64_t unreadableChunks = 0;
  std::vector<uint64_t> unreadableAt;  // the first sectors of the first few
  bool stopped = false;                // the progress asked to stop
  uint64_t stoppedAfter = 0;           // the last sector searched then
};

// Chunks of 16 sectors from start while the chunk's first sector is at most end (on to the
// disk's last sector when end reaches its last whole chunk), the last one shortened to the
// end of the disk; an unreadable chunk is skipped and counted. After each chunk the
// progress gets the whole percentage of end reached and may stop the scan. start and end
// must lie inside the disk of total sectors.
SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total,
                      WorkProgress& progress);
// Whole sectors through the disk module, as the scan reads them.
ReadSectors DiskSectors();

// The same without a screen to tell.
SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total);

}  // namespace app
