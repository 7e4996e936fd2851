#include "hddll/disk_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/copy_bytes.h"
#include "base/fpu.h"
#include "base/page_aligned.h"
#include "door/disk_tables.h"
#include "program/dos_memory.h"
#include "program/program.h"

namespace hddll {

namespace {

constexpr uint8_t kDrive = 0x80;
constexpr int16_t kMaxCount = 63;
constexpr size_t kTransferBytes = kMaxCount * pc::kSectorBytes;
constexpr size_t kPacketBytes = pc::DiskAddressPacket::kBytes;
// The transfer buffer starts a host page, or lies up to a page further on (see
// TransferPlace), then comes the packet. Copies between buffers that start pages run at
// full speed; one whose destination lies a few bytes past its source's place in a page
// runs several times slower on common processors.
constexpr size_t kPageBytes = base::kHostPageBytes;
constexpr size_t kPageParagraphs = kPageBytes / 16;
constexpr size_t kTransferRoom = kPageBytes + kTransferBytes;
constexpr size_t kResidentBytes = kTransferRoom + kPacketBytes;
constexpr size_t kCacheLine = 64;
constexpr char kTransferBufferTag = 0;  // its address names the disk module's block

// The disk module's own memory, kept for the whole run as one block that every request
// shares.
struct Resident {
  pc::FarPointer transferAt;
  pc::FarPointer packetAt;
  std::span<uint8_t> transfer;
  std::span<uint8_t> packet;
};

// Where in its room the transfer buffer lies for a read copied out to dest: a whole number
// of cache lines into the page, one to two lines before dest's place in its page, so that
// neither the device's copy in (from a page-aligned read-ahead window) nor the copy out
// has its destination just past its source.
size_t TransferPlace(const void* dest) {
  const size_t d = reinterpret_cast<uintptr_t>(dest) % kPageBytes;
  return (d + kPageBytes - kCacheLine) / kCacheLine * kCacheLine % kPageBytes;
}

// place: the transfer buffer's offset from the start of its room.
std::optional<Resident> ResidentMemory(size_t place = 0) {
  program::Run& run = program::Current();
  const auto at = run.ResidentBlock(&kTransferBufferTag, kResidentBytes, kPageParagraphs);
  if (!at) return std::nullopt;
  const pc::FarPointer transferAt{at->segment, static_cast<uint16_t>(place)};
  const pc::FarPointer packetAt{static_cast<uint16_t>(at->segment + kTransferRoom / 16), 0};
  const std::span<uint8_t> block = run.memory().subspan(at->Linear(), kResidentBytes);
  return Resident{transferAt, packetAt, block.subspan(place, kTransferBytes),
                  block.subspan(kTransferRoom)};
}

// The carry flag decides; a failure that names no status still is one.
uint8_t Status(const pc::RegisterArray& r) {
  if (!r.Carry()) return pc::disk_status::kOk;
  return r.Ah() != 0 ? r.Ah() : pc::disk_status::kUndefined;
}

uint8_t DriveParameters(SectorBuffer& buffer) {
  using Table = pc::DriveParameterTable;
  if (buffer.size() < Table::kBaseBytes) return pc::disk_status::kBadParameter;
  // The caller's buffer goes to conventional memory whole; one that DOS cannot hold is a
  // bad parameter, as a pointer past the first megabyte would be.
  program::DosBlock table(buffer.size());
  if (!table.ok()) return pc::disk_status::kBadParameter;
  std::span<uint8_t> bytes = table.bytes();
  if (bytes.size() < buffer.size()) return pc::disk_status::kBadParameter;
  std::memcpy(bytes.data(), buffer.data(), bytes.size());
  pc::RegisterArray r;
  r.ax = 0x4800;
  r.dx = kDrive;
  r.ds = table.at().segment;
  r.si = table.at().offset;
  program::Door().Interrupt(0x13, r);
  // Where the service wrote nothing the caller's bytes are still in the block.
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return Status(r);
}

// Checks and rounds a request; on success the sector to start at.
uint8_t CheckRequest(double lba, int16_t count, int64_t& sector) {
  if (count < 1 || count > kMaxCount) return pc::disk_status::kBadParameter;
  if (!std::isfinite(lba)) return pc::disk_status::kBadParameter;
  // Every real becomes an integer in this program as the coprocessor rounds it.
  sector = base::RoundToInteger<int64_t>(lba);
  if (sector < 0) return pc::disk_status::kSectorNotFound;
  return pc::disk_status::kOk;
}

// One extended read or write of count sectors through the transfer buffer, which a write
// has filled already.
uint8_t Transfer(bool read, int64_t sector, int16_t count, const Resident& m) {
  pc::DiskAddressPacket packet;
  packet.count = static_cast<uint16_t>(count);
  packet.buffer = m.transferAt;
  packet.lba = static_cast<uint64_t>(sector);
  packet.Encode(m.packet);
  pc::RegisterArray r;
  r.ax = read ? 0x4200 : 0x4300;
  r.dx = kDrive;
  r.ds = m.packetAt.segment;
  r.si = m.packetAt.offset;
  program::Door().Interrupt(0x13, r);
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
  auto refuse = [&](uint8_t status) {
    if (read) buffer.assign(bytes, '\0');
    return status;
  };
  int64_t sector = 0;
  if (const uint8_t s = CheckRequest(lba, count, sector); s != pc::disk_status::kOk) {
    return refuse(s);
  }
  // Sectors the caller did not supply are never written as filler.
  if (!read && buffer.size() < bytes) return refuse(pc::disk_status::kBadParameter);
  if (read) buffer.resize(bytes);
  const auto resident = ResidentMemory(TransferPlace(buffer.data()));
  if (!resident) return refuse(pc::disk_status::kUndefined);
  if (!read) {
    base::CopyBytes(resident->transfer.data(), reinterpret_cast<const uint8_t*>(buffer.data()),
                    bytes);
  }
  const uint8_t status = Transfer(read, sector, count, *resident);
  // A write leaves the caller's buffer as it was. A read that succeeded filled the whole
  // transfer buffer; one that failed moved nothing (the BIOS reports no block moved), so
  // the caller gets the zeros of an untouched buffer without zeroing it every time.
  if (read && status == pc::disk_status::kOk) {
    base::CopyBytes(reinterpret_cast<uint8_t*>(buffer.data()), resident->transfer.data(), bytes);
  } else if (read) {
    buffer.assign(bytes, '\0');
  }
  return status;
}

uint8_t DiskReadInPlace(double lba, int16_t count, std::span<const uint8_t>& view) {
  view = {};
  int64_t sector = 0;
  if (const uint8_t s = CheckRequest(lba, count, sector); s != pc::disk_status::kOk) return s;
  const auto resident = ResidentMemory();
  if (!resident) return pc::disk_status::kUndefined;
  const size_t bytes = static_cast<size_t>(count) * pc::kSectorBytes;
  const uint8_t status = Transfer(true, sector, count, *resident);
  std::span<uint8_t> transfer = resident->transfer.first(bytes);
  // Nothing moved on a failure: zeros, as a DiskRequest read gives.
  if (status != pc::disk_status::kOk) std::fill(transfer.begin(), transfer.end(), uint8_t{0});
  view = transfer;
  return status;
}

uint8_t DiskSync() {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>(pc::kCommitWrites << 8);
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
  return Status(r);
}

uint8_t DiskReadExactly(bool on) {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>((pc::kReadExactly << 8) | (on ? 1 : 0));
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
  return Status(r);
}

uint8_t DiskNextData(uint64_t lba, uint64_t& first, uint64_t& count) {
  first = lba;
  count = 0;
  program::DosBlock range(pc::WriteRangePacket::kBytes);
  if (!range.ok()) return pc::disk_status::kUndefined;
  pc::WriteRangePacket packet;
  packet.lba = lba;
  packet.Encode(range.bytes());
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>(pc::kNextData << 8);
  r.dx = kDrive;
  r.ds = range.at().segment;
  r.si = range.at().offset;
  program::Door().Interrupt(0x13, r);
  const uint8_t status = Status(r);
  if (status != pc::disk_status::kOk) return status;
  packet = pc::WriteRangePacket::Decode(range.bytes());
  first = packet.lba;
  count = packet.count;
  return status;
}

DiskError LastDiskError() {
  pc::RegisterArray r;
  r.ax = 0x0100;
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
  return {r.Ah(), r.cx};
}

std::string StatusCode(uint8_t status) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02Xh", status);
  return hex;
}

std::string DiskErrorText(const DiskError& error) {
  if (error.hostError != 0) return std::strerror(error.hostError);
  switch (error.status) {
    case pc::disk_status::kOk:
      return "no error";
    case pc::disk_status::kBadParameter:
      return "bad request";
    case pc::disk_status::kWriteProtected:
      return "write-protected";
    case pc::disk_status::kSectorNotFound:
      return "sector not found";
    case pc::disk_status::kUncorrectable:
      return "unreadable sector";
    case pc::disk_status::kTimeout:
      return "disk timed out";
    case pc::disk_status::kNotReady:
      return "disk not ready";
    case pc::disk_status::kWriteFault:
      return "write fault";
    case pc::disk_status::kJournalFailed:
      return "the undo journal cannot take the old sectors";
    case pc::disk_status::kMappedBad:
      return "bad in the rescue map";
    case pc::disk_status::kMappedNotRescued:
      return "not rescued yet";
    default:
      return "disk error";
  }
}

bool DiskWriteProtected() {
  using Table = pc::DriveParameterTable;
  SectorBuffer table(Table::kBaseBytes, '\0');
  table[Table::kSizeAt] = static_cast<char>(Table::kBaseBytes);  // the room it may fill
  if (DiskRequest(kDriveParameters, 0, 1, table) != pc::disk_status::kOk) return false;
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size());
  return (Table::Decode(bytes).flags & Table::kWriteProtected) != 0;
}

}  // namespace hddll
