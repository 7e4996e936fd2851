#pragma once
// The plain ASCII lines a transfer ends with when it stops short.

#include <cstdint>
#include <string>

#include "hddll/disk_request.h"

namespace app {

// "first..last" of a run of count sectors.
std::string RangeText(int64_t first, int64_t count);
// A DOS error code in words.
std::string FileErrorText(uint16_t code);
// A range that does not lie on a disk of total sectors.
std::string OutsideText(uint64_t total);
// A failed request of count sectors at lba, with the first sector that fails on its own
// (found by asking again one sector at a time) and how far the transfer got.
std::string DiskErrorText(uint8_t status, int16_t operation, int64_t lba, int count,
                          const hddll::SectorBuffer& data, uint64_t done, int64_t n);
// The written sectors did not all reach the disk: success is not shown.
std::string SyncErrorText();

}  // namespace app
