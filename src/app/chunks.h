#pragma once
// The chunk every bulk pass over the disk moves per disk request: what the screens count.

namespace app {

inline constexpr int kChunkSectors = 16;
inline constexpr int kChunkBytes = 8192;  // 16 x 512

}  // namespace app
