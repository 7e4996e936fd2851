#include "app/transfers/transfer_messages.h"

#include <cstring>

#include "app/dos_file.h"
#include "door/disk_tables.h"
#include "door/dos_errors.h"

namespace app {

namespace {

using hddll::DiskRequest;
using hddll::SectorBuffer;
namespace dos_code = pc::dos_error;

std::string Num(int64_t v) {
  return std::to_string(v);
}

// How many sectors of a failed request come before the first one that fails on its own
// (count when none does: the fault passed). A write writes each of them again.
int GoodSectorsBefore(int16_t operation, int64_t lba, int count, const SectorBuffer& data) {
  for (int k = 0; k < count; ++k) {
    SectorBuffer one =
        operation == hddll::kWriteSectors
            ? data.substr(static_cast<size_t>(k) * pc::kSectorBytes, pc::kSectorBytes)
            : SectorBuffer();
    if (DiskRequest(operation, static_cast<double>(lba + k), 1, one) != 0) return k;
  }
  return count;
}

}  // namespace

std::string RangeText(int64_t first, int64_t count) {
  return Num(first) + ".." + Num(first + count - 1);
}

std::string OutsideText(uint64_t total) {
  if (total == 0) return "Outside the disk: it has no sectors";
  return "Outside the disk: valid sectors " + RangeText(0, static_cast<int64_t>(total));
}

std::string FailedRequestText(uint8_t status, int16_t operation, int64_t lba, int count,
                              const SectorBuffer& data, uint64_t* written) {
  if (written != nullptr) *written = 0;
  if (operation == hddll::kWriteSectors && status == pc::disk_status::kWriteProtected) {
    return "Disk is read-only";
  }
  const int good = GoodSectorsBefore(operation, lba, count, data);
  if (written != nullptr && operation == hddll::kWriteSectors)
    *written = static_cast<uint64_t>(good);
  // The request's own first sector when none fails on its own.
  const int64_t bad = good < count ? lba + good : lba;
  return std::string(operation == hddll::kReadSectors ? "Read" : "Write") + " error at sector " +
         Num(bad);
}

std::string DoneText(uint64_t done, int64_t n) {
  return Num(static_cast<int64_t>(done)) + " of " + Num(n) + " done";
}

std::string SyncFailureText() {
  return hddll::DiskErrorText(hddll::LastDiskError());
}

std::string SyncErrorText() {
  return "Sync failed: " + SyncFailureText();
}

}  // namespace app
