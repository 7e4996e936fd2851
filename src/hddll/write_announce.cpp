#include "hddll/write_announce.h"

#include <cmath>
#include <cstring>

#include "hddll/disk_request.h"
#include "pc/disk_device.h"
#include "pc/dos_memory.h"
#include "pc/fpu.h"
#include "pc/machine.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;
constexpr uint16_t kService = 0xD000;
constexpr uint8_t kCover = 0x00, kBegin = 0x01, kBeginWithoutUndo = 0x02, kEnd = 0x03;
constexpr size_t kRangeBytes = 24;

// Issues the service with the range packet; the registers come back.
pc::RegisterArray Announce(uint8_t function, double lba, double count, uint8_t& status) {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>(kService | function);
  r.dx = kDrive;
  status = pc::disk_status::kOk;
  if (!std::isfinite(lba) || !std::isfinite(count) || pc::RoundToInteger<int64_t>(lba) < 0 ||
      pc::RoundToInteger<int64_t>(count) < 0) {
    status = pc::disk_status::kBadParameter;
    return r;
  }
  pc::DosBlock range(kRangeBytes);
  if (!range.ok()) {
    status = pc::disk_status::kUndefined;
    return r;
  }
  uint8_t packet[kRangeBytes] = {kRangeBytes};
  const uint64_t first = static_cast<uint64_t>(pc::RoundToInteger<int64_t>(lba));
  const uint64_t n = static_cast<uint64_t>(pc::RoundToInteger<int64_t>(count));
  for (int i = 0; i < 8; ++i) {
    packet[8 + i] = static_cast<uint8_t>(first >> (8 * i));
    packet[16 + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  std::memcpy(range.bytes().data(), packet, kRangeBytes);
  r.ds = range.at().segment;
  r.si = range.at().offset;
  pc::CurrentMachine().Interrupt(0x13, r);
  if (r.Carry()) status = r.Ah() != 0 ? r.Ah() : pc::disk_status::kUndefined;
  return r;
}

}  // namespace

int16_t UndoCover(double lba, double count) {
  uint8_t status = 0;
  const pc::RegisterArray r = Announce(kCover, lba, count, status);
  return status == pc::disk_status::kOk ? static_cast<int16_t>(r.Bl()) : kUndoNone;
}

uint8_t BeginWrites(double lba, double count, bool withoutUndo) {
  uint8_t status = 0;
  Announce(withoutUndo ? kBeginWithoutUndo : kBegin, lba, count, status);
  return status;
}

void EndWrites() {
  pc::RegisterArray r;
  r.ax = kService | kEnd;
  r.dx = kDrive;
  pc::CurrentMachine().Interrupt(0x13, r);
}

}  // namespace hddll
