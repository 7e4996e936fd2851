#include "hddll/disk_request.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pc/disk_device.h"
#include "pc/dos_memory.h"
#include "pc/machine.h"
#include "txtmode/numbers.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;
constexpr int16_t kMaxCount = 63;
constexpr size_t kPacketBytes = 16;
// The drive parameter table the service fills: it needs this much room.
constexpr size_t kParameterTableBytes = 26;

// The carry flag decides; a failure that names no status still is one.
uint8_t Status(const pc::RegisterArray& r) {
  if (!r.Carry()) return pc::disk_status::kOk;
  return r.Ah() != 0 ? r.Ah() : pc::disk_status::kUndefined;
}

uint8_t DriveParameters(SectorBuffer& buffer) {
  if (buffer.size() < kParameterTableBytes) return pc::disk_status::kBadParameter;
  pc::DosBlock table(buffer.size());
  if (!table.ok()) return pc::disk_status::kUndefined;
  std::memcpy(table.bytes().data(), buffer.data(), buffer.size());
  pc::RegisterArray r;
  r.ax = 0x4800;
  r.dx = kDrive;
  r.ds = table.at().segment;
  r.si = table.at().offset;
  pc::CurrentMachine().Interrupt(0x13, r);
  // Where the service wrote nothing the caller's bytes are still in the block.
  std::memcpy(buffer.data(), table.bytes().data(), buffer.size());
  return Status(r);
}

}  // namespace

uint8_t DiskRequest(int16_t operation, double lba, int16_t count, SectorBuffer& buffer) {
  if (operation == kDriveParameters) return DriveParameters(buffer);
  if (operation != kReadSectors && operation != kWriteSectors) {
    return pc::disk_status::kBadParameter;
  }
  const bool read = operation == kReadSectors;
  const size_t bytes = static_cast<size_t>(std::max<int16_t>(count, 0)) * pc::kSectorBytes;
  // A read hands back count x 512 bytes whatever happens; zeros where nothing came.
  if (read) buffer.assign(bytes, '\0');
  if (count < 1 || count > kMaxCount) return pc::disk_status::kBadParameter;
  // Sectors the caller did not supply are never written as filler.
  if (!read && buffer.size() < bytes) return pc::disk_status::kBadParameter;
  if (!std::isfinite(lba)) return pc::disk_status::kBadParameter;
  const int64_t sector = txtmode::RoundToInt64(lba);
  if (sector < 0) return pc::disk_status::kSectorNotFound;

  // The packet, then the transfer buffer on the next paragraph.
  pc::DosBlock block(kPacketBytes + bytes);
  if (!block.ok()) return pc::disk_status::kUndefined;
  const pc::FarPointer packetAt = block.at();
  const pc::FarPointer transferAt{static_cast<uint16_t>(packetAt.segment + 1), 0};
  std::span<uint8_t> memory = block.bytes();
  std::span<uint8_t> transfer = memory.subspan(kPacketBytes, bytes);
  if (read) {
    std::fill(transfer.begin(), transfer.end(), uint8_t{0});
  } else {
    std::memcpy(transfer.data(), buffer.data(), bytes);
  }

  pc::Memory& mem = pc::CurrentMachine().memory();
  const uint32_t p = packetAt.Linear();
  mem.Write8(p + 0, kPacketBytes);
  mem.Write8(p + 1, 0);
  mem.Write16(p + 2, static_cast<uint16_t>(count));
  mem.Write16(p + 4, transferAt.offset);
  mem.Write16(p + 6, transferAt.segment);
  mem.Write64(p + 8, static_cast<uint64_t>(sector));

  pc::RegisterArray r;
  r.ax = read ? 0x4200 : 0x4300;
  r.dx = kDrive;
  r.ds = packetAt.segment;
  r.si = packetAt.offset;
  pc::CurrentMachine().Interrupt(0x13, r);

  // A write leaves the caller's buffer as it was: the transfer buffer held its copy.
  if (read) std::memcpy(buffer.data(), transfer.data(), bytes);
  return Status(r);
}

}  // namespace hddll
