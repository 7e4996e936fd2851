#include "hddll/disk_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/copy_bytes.h"
#include "base/fpu.h"
#include "base/little_endian.h"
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
constexpr char kReadAheadTag = 0;       // and the read-ahead window's
// A long sequential run of requests (a scan, a save) is read ahead in one host read per
// 128 KiB and served from the window without a BIOS call or a copy of its own; a few
// requests in a row (a screen's, a viewer's) go to the BIOS as they are.
constexpr uint64_t kAheadSectors = 256;
constexpr uint32_t kAheadAfter = 8;  // sequential requests before reading ahead

// What the window holds, kept for the run.
struct ReadAhead {
  uint64_t lba = 0;
  uint64_t sectors = 0;  // 0: nothing
  uint64_t next = 0;     // the sector right after the last read
  uint32_t streak = 0;   // sequential reads in a row
  bool exact = false;    // the reads take exactly the sectors asked (DiskReadExactly)
  // A window read failed: the requests in [quietFrom, quietUntil) go on their own, with the
  // disk's own read-ahead off, so that a bad sector is asked for once more, not by each
  // window that would cover it.
  uint64_t quietFrom = 0;
  uint64_t quietUntil = 0;
  bool quiet = false;
  uint64_t total = 0;  // the disk's size, once asked
};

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

struct Window {
  pc::FarPointer at;
  std::span<uint8_t> bytes;  // empty when DOS had no room for it
};

Window AheadWindow() {
  program::Run& run = program::Current();
  const size_t bytes = kAheadSectors * pc::kSectorBytes;
  const auto at = run.ResidentBlock(&kReadAheadTag, bytes, kPageParagraphs);
  if (!at) return {};
  return {*at, run.memory().subspan(at->Linear(), bytes)};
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

uint8_t ReadExactlyCall(bool on) {
  pc::RegisterArray r;
  r.ax = static_cast<uint16_t>((pc::kReadExactly << 8) | (on ? 1 : 0));
  r.dx = kDrive;
  program::Door().Interrupt(0x13, r);
  return Status(r);
}

uint64_t DiskTotal(ReadAhead& a) {
  if (a.total == 0) {
    SectorBuffer table(pc::DriveParameterTable::kBaseBytes, '\0');
    table[0] = static_cast<char>(pc::DriveParameterTable::kBaseBytes);
    if (DriveParameters(table) == pc::disk_status::kOk) {
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size());
      a.total = base::LoadLe(bytes, pc::DriveParameterTable::kTotalSectorsAt, 8);
    }
  }
  return a.total;
}

// The count sectors at sector from the read-ahead window, read ahead into it when a long
// sequential run reaches past it; empty when the request goes to the BIOS on its own.
std::span<uint8_t> FromWindow(int64_t sector, int16_t count) {
  ReadAhead& a = program::Current().Record<ReadAhead>();
  const auto lba = static_cast<uint64_t>(sector);
  const auto n = static_cast<uint64_t>(count);
  a.streak = lba == a.next ? a.streak + 1 : 0;
  a.next = lba + n;
  if (a.exact) return {};
  const bool inQuiet = lba >= a.quietFrom && lba < a.quietUntil;
  if (a.quiet && !inQuiet) {
    a.quiet = false;
    ReadExactlyCall(false);
  }
  if (inQuiet) return {};
  const bool held = a.sectors > 0 && lba >= a.lba && n <= a.sectors && lba - a.lba <= a.sectors - n;
  if (!held) {
    if (a.streak < kAheadAfter) return {};
    const uint64_t total = DiskTotal(a);
    if (total <= lba || total - lba < n) return {};
    const uint64_t want = std::min(kAheadSectors, total - lba);
    const Window window = AheadWindow();
    const auto resident = ResidentMemory();
    if (window.bytes.empty() || !resident) return {};
    pc::DiskAddressPacket packet;
    packet.count = static_cast<uint16_t>(want);
    packet.buffer = window.at;
    packet.lba = lba;
    packet.Encode(resident->packet);
    pc::RegisterArray r;
    r.ax = static_cast<uint16_t>(pc::kReadAhead << 8);
    r.dx = kDrive;
    r.ds = resident->packetAt.segment;
    r.si = resident->packetAt.offset;
    program::Door().Interrupt(0x13, r);
    a.sectors = 0;
    if (Status(r) != pc::disk_status::kOk) {
      // The request alone may still read: it says for itself what failed.
      a.quietFrom = lba;
      a.quietUntil = lba + want;
      a.quiet = ReadExactlyCall(true) == pc::disk_status::kOk;
      return {};
    }
    a.lba = lba;
    a.sectors = want;
  }
  return AheadWindow().bytes.subspan((lba - a.lba) * pc::kSectorBytes, n * pc::kSectorBytes);
}

// A write went to the disk: the window keeps what it holds of it, or nothing when the
// write failed (what reached the disk is unknown).
void WroteThrough(uint64_t lba, uint64_t count, const uint8_t* bytes, bool ok) {
  ReadAhead& a = program::Current().Record<ReadAhead>();
  if (a.sectors == 0) return;
  if (!ok) {
    a.sectors = 0;
    return;
  }
  const uint64_t from = std::max(lba, a.lba), to = std::min(lba + count, a.lba + a.sectors);
  if (from >= to) return;
  std::memcpy(AheadWindow().bytes.data() + (from - a.lba) * pc::kSectorBytes,
              bytes + (from - lba) * pc::kSectorBytes, (to - from) * pc::kSectorBytes);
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
  if (read) {
    const std::span<uint8_t> held = FromWindow(sector, count);
    if (!held.empty()) {
      // From a window that stays in the core's cache; memcpy measured faster here than
      // the vector copy kept for copies out of the transfer buffer.
      std::memcpy(buffer.data(), held.data(), bytes);
      return pc::disk_status::kOk;
    }
  }
  const auto resident = ResidentMemory(TransferPlace(buffer.data()));
  if (!resident) return refuse(pc::disk_status::kUndefined);
  if (!read) {
    base::CopyBytes(resident->transfer.data(), reinterpret_cast<const uint8_t*>(buffer.data()),
                    bytes);
  }
  const uint8_t status = Transfer(read, sector, count, *resident);
  if (!read) {
    WroteThrough(static_cast<uint64_t>(sector), static_cast<uint64_t>(count),
                 resident->transfer.data(), status == pc::disk_status::kOk);
  }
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
  if (const std::span<uint8_t> held = FromWindow(sector, count); !held.empty()) {
    view = held;
    return pc::disk_status::kOk;
  }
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
  ReadAhead& a = program::Current().Record<ReadAhead>();
  a.exact = on;
  a.sectors = 0;
  a.quiet = false;
  return ReadExactlyCall(on);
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
