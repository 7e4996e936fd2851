#pragma once
// The rescue of a failing disk (drive 80h) into an image file: every sector that can be
// read lands at its own offset, those that cannot stay holes, and a GNU ddrescue mapfile
// says which is which, so that a stopped run resumes and ddrescue can take over. The disk
// is only read. Passes: copying in clusters (skipping ahead, further each time, after a
// failure), trimming the failed clusters' edges sector by sector, scraping what is left
// between them, and retries of the bad sectors.

#include <cstdint>
#include <string>

#include "base/rescue_map.h"

namespace app {

using base::RescueMap;
using base::RescuePhase;
using base::SectorRun;
using base::SectorState;

// What the engine tells whoever shows it, and how it is told to stop. The engine draws
// nothing.
class RescueWatch {
 public:
  virtual ~RescueWatch() = default;
  // After every read and at every change of pass: cheap, the watcher decides when to show.
  virtual void Progress(const RescueMap& map, uint64_t readErrors) = 0;
  // Asked between reads: true ends the run after the read in hand, the map written.
  virtual bool StopAsked() = 0;
};

struct RescueJob {
  std::string image;  // file names as the user gave them
  std::string map;
  int retries = 0;  // passes over the bad sectors after scraping
};

enum class RescueEnd : uint8_t {
  AllRescued,  // every sector is in the image
  SomeBad,     // the passes are done; some sectors could not be read
  Stopped,     // stopped on request: the map resumes
  Refused,     // nothing was read (another disk's map, the image is the disk, ...)
  Failed,      // stopped by a fault of the image, the map or the disk; the map resumes
};

struct RescueOutcome {
  RescueEnd end = RescueEnd::Refused;
  std::string message;  // why, for Refused and Failed
  uint64_t total = 0;   // sectors of the disk
  uint64_t rescued = 0;
  uint64_t bad = 0;  // sectors
  uint64_t badAreas = 0;
  uint64_t untried = 0;  // sectors no read has asked for yet
  uint64_t readErrors = 0;
  std::string mapName;  // where the map is
};

// Runs the passes from where the map (if there is one) left off. An ending key or signal
// that reaches the run as ProgramStopped finishes the read in hand, writes the map, says
// on the standard error handle how far it got, and then goes on through.
RescueOutcome RunRescue(const RescueJob& job, RescueWatch& watch);

// The plain ASCII lines of an outcome: what was rescued, what is bad, where the map is.
std::string RescueSummary(const RescueOutcome& outcome);

// "12.3 MB" (decimal units, as ddrescue shows them).
std::string ByteSizeText(uint64_t bytes);

}  // namespace app
