#pragma once
// The plain ASCII lines a transfer ends with when it stops short.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/file_errors.h"
#include "hddll/disk_request.h"

namespace app {

// "first..last" of a run of count sectors.
std::string RangeText(int64_t first, int64_t count);
// A range that does not lie on a disk of total sectors.
std::string OutsideText(uint64_t total);
// What failed in a request of count sectors at lba: the first sector that fails on its own
// (found by asking again one sector at a time), or the disk's refusal to be written. For a
// write, written gets how many sectors of the request that search wrote.
std::string FailedRequestText(uint8_t status, int16_t operation, int64_t lba, int count,
                              const hddll::SectorBuffer& data, uint64_t* written = nullptr);
// How far a transfer of n sectors that stops short got: "16 of 40 done".
std::string DoneText(uint64_t done, int64_t n);
// Why the written sectors did not all reach the disk, after a sync that failed.
std::string SyncFailureText();
// The written sectors did not all reach the disk: success is not shown.
std::string SyncErrorText();

}  // namespace app
