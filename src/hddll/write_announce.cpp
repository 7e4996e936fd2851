#include "hddll/write_announce.h"

#include <cmath>

#include "base/fpu.h"
#include "door/disk_tables.h"
#include "hddll/disk_request.h"
#include "program/dos_memory.h"
#include "program/program.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;

// Issues the service with the range packet; the registers come back.
pc::RegisterArray Announce(uint8_t function, double lba, double count, uint8_t& status) {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>((pc::kAnnounceWrites << 8) | function);
  r.dx = kDrive;
  status = pc::disk_status::kOk;
  const int64_t first = base::RoundToInteger<int64_t>(lba);
  const int64_t sectors = base::RoundToInteger<int64_t>(count);
  if (!std::isfinite(lba) || !std::isfinite(count) || first < 0 || sectors < 0) {
    status = pc::disk_status::kBadParameter;
    return r;
  }
  program::DosBlock range(pc::WriteRangePacket::kBytes);
  if (!range.ok()) {
    status = pc::disk_status::kUndefined;
    return r;
  }
  pc::WriteRangePacket packet;
  packet.lba = static_cast<uint64_t>(first);
  packet.count = static_cast<uint64_t>(sectors);
  packet.Encode(range.bytes());
  r.ds = range.at().segment;
  r.si = range.at().offset;
  program::Door().Interrupt(0x13, r);
  if (r.Carry()) status = r.Ah() != 0 ? r.Ah() : pc::disk_status::kUndefined;
  return r;
}

}  // namespace

int16_t UndoCover(double lba, double count) {
  uint8_t status = 0;
  const pc::RegisterArray r = Announce(pc::announce::kCover, lba, count, status);
  return status == pc::disk_status::kOk ? static_cast<int16_t>(r.Bl()) : kUndoNone;
}

uint8_t BeginWrites(double lba, double count, bool withoutUndo) {
  uint8_t status = 0;
  Announce(withoutUndo ? pc::announce::kBeginWithoutUndo : pc::announce::kBegin, lba, count,
           status);
  return status;
}

void EndWrites() {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>((pc::kAnnounceWrites << 8) | pc::announce::kEnd);
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
}

}  // namespace hddll
