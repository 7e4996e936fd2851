#pragma once
// The rescue tests' disk: 4096 sectors of which sector 0, sector 100, the run 1000..1299 and
// the last sector cannot be read, served by nbdkit's ddrescue filter; and readers of the
// mapfiles a rescue writes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "disk_fixture.h"

namespace rescue_testing {

inline constexpr uint64_t kSectors = 4096;

struct Area {
  uint64_t first, count;
};
inline const std::vector<Area> kBadAreas = {{0, 1}, {100, 1}, {1000, 300}, {kSectors - 1, 1}};

inline bool IsBad(uint64_t lba) {
  for (const Area& a : kBadAreas) {
    if (lba >= a.first && lba < a.first + a.count) return true;
  }
  return false;
}

// A file's bytes; empty when there is none yet.
inline std::string ReadIfThere(const std::string& path) {
  return std::filesystem::exists(path) ? disk_testing::ReadFile(path) : std::string();
}

// The block lines of a mapfile (no comments, no status line), as one text.
inline std::string BlockLines(const std::string& map) {
  std::string blocks;
  bool status = false;
  size_t at = 0;
  while (at < map.size()) {
    const size_t end = map.find('\n', at);
    const std::string line = map.substr(at, end - at);
    at = end == std::string::npos ? map.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (!status) {
      status = true;
      continue;
    }
    blocks += line + "\n";
  }
  return blocks;
}

inline std::string Block(uint64_t first, uint64_t count, char state) {
  char line[64];
  std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                static_cast<unsigned long long>(first * 512),
                static_cast<unsigned long long>(count * 512), state);
  return line;
}

// The sectors a map calls finished.
inline std::set<uint64_t> Finished(const std::string& map) {
  std::set<uint64_t> done;
  const std::string blocks = BlockLines(map);
  size_t at = 0;
  while (at < blocks.size()) {
    unsigned long long pos = 0, size = 0;
    char state = 0;
    if (std::sscanf(blocks.c_str() + at, "%llx %llx %c", &pos, &size, &state) == 3 &&
        state == '+') {
      for (uint64_t s = pos / 512; s < (pos + size) / 512; ++s) done.insert(s);
    }
    at = blocks.find('\n', at) + 1;
  }
  return done;
}

// The status line's current status character.
inline char MapPhase(const std::string& map) {
  size_t at = 0;
  while (at < map.size()) {
    const size_t end = map.find('\n', at);
    if (map[at] != '#') {
      unsigned long long pos = 0;
      char phase = 0;
      return std::sscanf(map.c_str() + at, "%llx %c", &pos, &phase) == 2 ? phase : 0;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return 0;
}

// The mapfile the ddrescue filter serves the bad areas by.
inline std::string FailingMap() {
  std::string failing = "# Mapfile\n0x00000000  ?  1\n";
  uint64_t at = 0;
  for (const Area& a : kBadAreas) {
    if (a.first > at) failing += Block(at, a.first - at, '+');
    failing += Block(a.first, a.count, '-');
    at = a.first + a.count;
  }
  if (at < kSectors) failing += Block(at, kSectors - at, '+');
  return failing;
}

}  // namespace rescue_testing
