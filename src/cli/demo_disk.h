#pragma once
// The demo disk: 128 MiB with a master boot record listing a FAT16 and a Linux
// partition, boot sectors at their starts, and the boot sector of a partition that the
// table no longer lists, so that every screen has something true to show.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kDemoDiskName = "hdsector-demo.img";
inline constexpr uint64_t kDemoDiskSectors = 128ull * 1024 * 1024 / 512;

// Where the demo disk's partitions lie.
inline constexpr uint32_t kDemoFatStart = 63;
inline constexpr uint32_t kDemoFatSectors = 8 * 16065 - 63;
inline constexpr uint32_t kDemoLinuxStart = 8 * 16065;
inline constexpr uint32_t kDemoLinuxSectors = 4 * 16065;
inline constexpr uint32_t kDemoLostStart = 12 * 16065;  // no longer in the table
inline constexpr uint32_t kDemoLostSectors = 4 * 16065;

struct DemoSector {
  uint64_t lba;
  std::array<uint8_t, 512> bytes;
};

// Every sector of the demo disk that is not all zeros.
std::vector<DemoSector> DemoDiskSectors();

// Writes the demo disk at path, sparse, through a temporary file renamed into place, so
// that a half-made disk never stays; an existing file at path is kept. Returns the
// reason on failure, empty on success.
std::string CreateDemoDisk(const std::string& path);

}  // namespace cli
