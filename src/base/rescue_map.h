#pragma once
// What a rescue knows of every sector of the disk, kept as runs of one state each, and its
// text form: GNU ddrescue's mapfile, so that ddrescue can carry on from it and ddrescuelog
// can read it. Positions and sizes in the text are bytes; here they are sectors.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A sector's state, by the character the mapfile gives it.
enum class SectorState : char {
  NonTried = '?',
  NonTrimmed = '*',
  NonScraped = '/',
  Bad = '-',
  Finished = '+',
};

// The pass a rescue is in, by the character of the mapfile's current-status line.
enum class RescuePhase : char {
  Copying = '?',
  Trimming = '*',
  Scraping = '/',
  Retrying = '-',
  Finished = '+',
};

struct SectorRun {
  uint64_t first = 0;
  uint64_t count = 0;
  SectorState state = SectorState::NonTried;
};

class RescueMap {
 public:
  // A disk of total sectors, none tried yet.
  explicit RescueMap(uint64_t total);

  uint64_t total() const { return total_; }
  // Gives count sectors from first the state; runs of one state are kept merged.
  void Set(uint64_t first, uint64_t count, SectorState state);
  // The state of one sector (inside the disk).
  SectorState At(uint64_t lba) const;
  // The first run of state that ends after lba, cut to start no lower than lba.
  std::optional<SectorRun> NextRun(SectorState state, uint64_t lba) const;
  uint64_t Sectors(SectorState state) const { return sectors_[Index(state)]; }
  uint64_t Runs(SectorState state) const;
  size_t RunCount() const { return runs_.size(); }
  template <typename F>
  void ForEachRun(F&& f) const {
    for (const auto& [first, run] : runs_) f(SectorRun{first, run.end - first, run.state});
  }

  RescuePhase phase = RescuePhase::Copying;
  int pass = 1;
  uint64_t position = 0;  // the sector the rescue was last at

 private:
  struct Run {
    uint64_t end;
    SectorState state;
  };
  static size_t Index(SectorState s);
  // Makes a run start at lba (inside the disk), splitting the one that holds it.
  void SplitAt(uint64_t lba);
  void MergeAround(uint64_t lba);

  uint64_t total_;
  std::map<uint64_t, Run> runs_;  // by first sector, covering 0 .. total without gaps
  std::array<uint64_t, 5> sectors_{};
};

// The mapfile's text; header lines are comments (each starting with '#').
std::string MapfileText(const RescueMap& map, std::string_view header);

// Reads a mapfile for a disk of total sectors. An empty text is a new map. Else the map
// must cover exactly the disk, in whole sectors; error says how it does not.
std::optional<RescueMap> ParseMapfile(std::string_view text, uint64_t total, std::string& error);

}  // namespace base
