/*
 * Tells the disk service, through interrupt 13h, which sectors are about to be overwritten and
 * when the writing is over. The cover query and the begin step share one helper, which checks and
 * rounds the range, passes it in a packet in DOS memory and turns the carry flag into a status.
 * BeginWrites repeats the begin step until the journaled count reaches the sector count.
 */
#include "hddll/write_announce.h"

#include <algorithm>
#include <cmath>

#include "base/fpu.h"
#include "door/disk_tables.h"
#include "hddll/disk_request.h"
#include "program/dos_memory.h"
#include "program/program.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;

// Issues the service with the range packet; the registers come back, and journaled (when
// given) goes in and comes back in the packet.
pc::RegisterArray Announce(uint8_t function, double lba, double count, uint8_t& status,
                           uint64_t* journaled = nullptr) {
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
  if (journaled != nullptr) packet.journaled = *journaled;
  packet.Encode(range.bytes());
  r.ds = range.at().segment;
  r.si = range.at().offset;
  program::Door().Interrupt(0x13, r);
  // A failure with AH zero must still read as one, since callers take status 0 as success.
  if (r.Carry()) status = r.Ah() != 0 ? r.Ah() : pc::disk_status::kUndefined;
  if (journaled != nullptr) *journaled = pc::WriteRangePacket::Decode(range.bytes()).journaled;
  return r;
}

}  // namespace

// A query that fails, for a bad range too, answers kUndoNone; otherwise BL is the answer.
int16_t UndoCover(double lba, double count) {
  uint8_t status = 0;
  const pc::RegisterArray r = Announce(pc::announce::kCover, lba, count, status);
  return status == pc::disk_status::kOk ? static_cast<int16_t>(r.Bl()) : kUndoNone;
}

uint8_t BeginWritesStep(double lba, double count, bool withoutUndo, uint64_t& journaled) {
  uint8_t status = 0;
  Announce(withoutUndo ? pc::announce::kBeginWithoutUndo : pc::announce::kBegin, lba, count, status,
           &journaled);
  return status;
}

uint8_t BeginWrites(double lba, double count, bool withoutUndo) {
  // A negative count becomes 0 here, but the first step still refuses it with kBadParameter.
  const auto sectors =
      static_cast<uint64_t>(std::max<int64_t>(0, base::RoundToInteger<int64_t>(count)));
  uint64_t journaled = 0;
  // For 100 sectors, steps that bring journaled to 64 and then 100 return 0 on the second pass; a
  // second step that leaves it at 64 returns kUndefined.
  for (;;) {
    const uint64_t before = journaled;
    const uint8_t status = BeginWritesStep(lba, count, withoutUndo, journaled);
    // A service that gets no further would never end the loop.
    if (status != 0 || journaled >= sectors) return status;
    if (journaled <= before) return pc::disk_status::kUndefined;
  }
}

void EndWrites() {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>((pc::kAnnounceWrites << 8) | pc::announce::kEnd);
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
}

}  // namespace hddll
