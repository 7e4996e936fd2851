#pragma once
// The only path to the disk: whole 512-byte sectors of drive 80h by LBA, and the drive
// parameter table, through the extended disk BIOS.

#include <cstdint>
#include <string>

namespace hddll {

inline constexpr int16_t kReadSectors = 2;
inline constexpr int16_t kWriteSectors = 3;
inline constexpr int16_t kDriveParameters = 8;

// A byte string of count x 512 bytes.
using SectorBuffer = std::string;

// Returns the BIOS status (0 on success). A read always leaves count x 512 bytes in
// buffer, all zeros when it failed (the BIOS then moved no block); a write leaves buffer
// unchanged. A count outside 1..63 is a bad parameter.
uint8_t DiskRequest(int16_t operation, double lba, int16_t count, SectorBuffer& buffer);

// A sector number to the nearest whole sector, ties to even.
int64_t NearestSector(double lba);

}  // namespace hddll
