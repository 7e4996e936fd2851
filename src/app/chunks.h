#pragma once
// The chunk every bulk pass over the disk moves per disk request: what the screens count.

#include <cstdint>

namespace app {

inline constexpr int kChunkSectors = 16;

// A transfer's run in chunks as the original moved it: runs of more than 16 sectors in
// whole chunks with a percentage after each, then the rest in one request.
struct ChunkPlan {
  ChunkPlan(double sectorCount, int64_t n) {
    if (sectorCount > kChunkSectors) {
      full = n / kChunkSectors;
      rest = static_cast<int>(n % kChunkSectors);
    } else {
      rest = static_cast<int>(n);
    }
  }
  int64_t Chunks() const { return full + (rest > 0 ? 1 : 0); }
  int Count(int64_t j) const { return j < full ? kChunkSectors : rest; }
  int64_t full = 0;
  int rest = 0;
};

}  // namespace app
