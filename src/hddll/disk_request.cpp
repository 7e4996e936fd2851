#include "hddll/disk_request.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "pc/disk_device.h"
#include "pc/dos_memory.h"
#include "pc/machine.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;
constexpr int16_t kMaxCount = 63;
constexpr size_t kPacketBytes = 16;
constexpr size_t kResidentBytes = kPacketBytes + kMaxCount * pc::kSectorBytes;
constexpr char kTransferBufferTag = 0;  // its address names the disk module's block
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

// The LBA to the nearest whole sector, ties to even, as every real becomes an integer in
// this program, whatever the floating-point rounding mode; none beyond the range of 64 bits
// reaches the cast.
int64_t NearestSector(double lba) {
  constexpr double kLimit = 9.0e18;
  const double x = std::clamp(lba, -kLimit, kLimit);
  double whole = std::floor(x);
  const double fraction = x - whole;  // exact for a double
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int64_t>(whole);
}

uint8_t DiskRequest(int16_t operation, double lba, int16_t count, SectorBuffer& buffer) {
  if (operation == kDriveParameters) return DriveParameters(buffer);
  if (operation != kReadSectors && operation != kWriteSectors) {
    return pc::disk_status::kBadParameter;
  }
  const bool read = operation == kReadSectors;
  const size_t bytes = static_cast<size_t>(std::max<int16_t>(count, 0)) * pc::kSectorBytes;
  // A read hands back count x 512 bytes whatever happens; zeros where nothing came.
  auto refuse = [&](uint8_t status) {
    if (read) buffer.assign(bytes, '\0');
    return status;
  };
  if (count < 1 || count > kMaxCount) return refuse(pc::disk_status::kBadParameter);
  // Sectors the caller did not supply are never written as filler.
  if (!read && buffer.size() < bytes) return refuse(pc::disk_status::kBadParameter);
  if (!std::isfinite(lba)) return refuse(pc::disk_status::kBadParameter);
  const int64_t sector = NearestSector(lba);
  if (sector < 0) return refuse(pc::disk_status::kSectorNotFound);

  // The disk module's own memory: the packet, then the transfer buffer on the next
  // paragraph, kept for the whole run as one buffer that every request shares.
  pc::Machine& machine = pc::CurrentMachine();
  const auto resident = machine.ResidentBlock(&kTransferBufferTag, kResidentBytes);
  if (!resident) return refuse(pc::disk_status::kUndefined);
  const pc::FarPointer packetAt = *resident;
  const pc::FarPointer transferAt{static_cast<uint16_t>(packetAt.segment + 1), 0};
  pc::Memory& mem = machine.memory();
  std::span<uint8_t> block = *mem.Block(packetAt, kPacketBytes + bytes);
  std::span<uint8_t> transfer = block.subspan(kPacketBytes, bytes);
  if (!read) std::memcpy(transfer.data(), buffer.data(), bytes);

  uint8_t packet[kPacketBytes] = {kPacketBytes, 0};
  auto put = [&packet](size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) packet[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(2, static_cast<uint16_t>(count), 2);
  put(4, transferAt.offset, 2);
  put(6, transferAt.segment, 2);
  put(8, static_cast<uint64_t>(sector), 8);
  std::memcpy(block.data(), packet, kPacketBytes);

  pc::RegisterArray r;
  r.ax = read ? 0x4200 : 0x4300;
  r.dx = kDrive;
  r.ds = packetAt.segment;
  r.si = packetAt.offset;
  machine.Interrupt(0x13, r);
  const uint8_t status = Status(r);

  // A write leaves the caller's buffer as it was. A read that succeeded filled the whole
  // transfer buffer; one that failed moved nothing (the BIOS reports no block moved), so
  // the caller gets the zeros of an untouched buffer without zeroing it every time.
  if (read && status == pc::disk_status::kOk) {
    buffer.assign(reinterpret_cast<const char*>(transfer.data()), bytes);
  } else if (read) {
    buffer.assign(bytes, '\0');
  }
  return status;
}

}  // namespace hddll
