#pragma once
// The only path to the disk: whole 512-byte sectors of drive 80h by LBA, and the drive
// parameter table, through the extended disk BIOS.

#include <cstdint>
#include <span>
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

// A read for bulk readers that takes no copy: the status as a DiskRequest read gives it,
// and view on the disk module's transfer buffer in conventional memory, count x 512 bytes
// (zeros when the read failed), valid until the next disk request. A request that is
// refused before it reaches the BIOS (a count outside 1..63, a negative or non-finite
// LBA) gives an empty view.
uint8_t DiskReadInPlace(double lba, int16_t count, std::span<const uint8_t>& view);

// Makes every sector written so far durable (the machine also does so before the next
// input poll or frame): the status of a write that did not get there, 0 when all did.
// Transfers call it before they report success.
uint8_t DiskSync();

// On: the reads that follow take exactly the sectors asked for from the disk, nothing read
// ahead of them; off: read-ahead again. The BIOS status.
uint8_t DiskReadExactly(bool on);

// The run of sectors at or after lba that may hold other than zeros (first, count); what
// lies between lba and first reads as zeros, count 0 when only zeros follow. A disk that
// cannot tell gives lba and the rest of the disk. The BIOS status.
uint8_t DiskNextData(uint64_t lba, uint64_t& first, uint64_t& count);

// The status of the last disk request and the host's error number behind it (errno; 0
// when the host reported none), for the messages that name a failure.
struct DiskError {
  uint8_t status = 0;
  int hostError = 0;
};
DiskError LastDiskError();
// A short plain text for a failure: the host's description of its error number, else
// the status's meaning.
std::string DiskErrorText(const DiskError& error);
// A status as its code, "04h".
std::string StatusCode(uint8_t status);

// True when drive 80h refuses writes (it was opened read-only), as its drive parameter
// table says; false also when there is no such drive.
bool DiskWriteProtected();

}  // namespace hddll
