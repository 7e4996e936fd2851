// INT 13h: the extended disk services (42h read, 43h write, 48h drive parameters) on the
// disks attached to the machine, 80h first.

#include <algorithm>
#include <span>
#include <vector>

#include "pc/machine.h"
#include "pc/services.h"

namespace pc {

namespace {

// The disk address packet.
namespace packet {
inline constexpr uint16_t kSize = 0;
inline constexpr uint16_t kCount = 2;
inline constexpr uint16_t kBufferOffset = 4;
inline constexpr uint16_t kBufferSegment = 6;
inline constexpr uint16_t kLba = 8;
inline constexpr uint8_t kMinimumSize = 16;
inline constexpr uint16_t kMaximumCount = 127;
}  // namespace packet

// The drive parameter table.
namespace parameters {
inline constexpr uint16_t kSize = 0;
inline constexpr uint16_t kFlags = 2;
inline constexpr uint16_t kCylinders = 4;
inline constexpr uint16_t kHeads = 8;
inline constexpr uint16_t kSectorsPerTrack = 12;
inline constexpr uint16_t kTotalSectors = 16;
inline constexpr uint16_t kBytesPerSector = 24;
inline constexpr uint16_t kDeviceTable = 26;  // far pointer, FFFF:FFFF for none
inline constexpr uint16_t kBaseSize = 26;
inline constexpr uint16_t kWithDeviceTableSize = 30;
inline constexpr uint16_t kGeometryValid = 0x0002;
}  // namespace parameters

enum class Transfer { Read, Write, WriteVerify };

uint8_t ExtendedTransfer(Machine& m, DiskDevice& disk, FarPointer packetAt, Transfer kind) {
  Memory& mem = m.memory();
  if (!mem.Block(packetAt, packet::kMinimumSize)) return disk_status::kBadParameter;
  const uint32_t p = packetAt.Linear();
  if (mem.Read8(p + packet::kSize) < packet::kMinimumSize) return disk_status::kBadParameter;
  const uint16_t count = mem.Read16(p + packet::kCount);
  if (count > packet::kMaximumCount) return disk_status::kBadParameter;
  const FarPointer bufferAt{mem.Read16(p + packet::kBufferSegment),
                            mem.Read16(p + packet::kBufferOffset)};
  const uint64_t lba = mem.Read64(p + packet::kLba);
  auto buffer = mem.Block(bufferAt, size_t{count} * kSectorBytes);
  if (!buffer) return disk_status::kBadParameter;

  uint8_t status =
      kind == Transfer::Read ? disk.Read(lba, count, *buffer) : disk.Write(lba, count, *buffer);
  if (status == disk_status::kOk && kind == Transfer::WriteVerify) {
    std::vector<uint8_t> back(buffer->size());
    status = disk.Read(lba, count, back);
    if (status == disk_status::kOk && !std::equal(back.begin(), back.end(), buffer->begin())) {
      status = disk_status::kUncorrectable;
    }
  }
  // The packet's count tells how many blocks moved; a failed request claims none.
  if (status != disk_status::kOk) mem.Write16(p + packet::kCount, 0);
  return status;
}

uint8_t GetDriveParameters(Machine& m, DiskDevice& disk, FarPointer tableAt) {
  Memory& mem = m.memory();
  if (!mem.Block(tableAt, 2)) return disk_status::kBadParameter;
  const uint32_t base = tableAt.Linear();
  const uint16_t room = mem.Read16(base + parameters::kSize);
  if (room < parameters::kBaseSize) return disk_status::kBadParameter;
  const uint16_t size = room >= parameters::kWithDeviceTableSize ? parameters::kWithDeviceTableSize
                                                                 : parameters::kBaseSize;
  if (!mem.Block(tableAt, size)) return disk_status::kBadParameter;

  const DiskGeometry g = disk.Geometry();
  mem.Write16(base + parameters::kSize, size);
  uint16_t flags = g.heads != 0 && g.sectorsPerTrack != 0 ? parameters::kGeometryValid : 0;
  if (disk.ReadOnly()) flags |= kDriveFlagWriteProtected;
  mem.Write16(base + parameters::kFlags, flags);
  mem.Write32(base + parameters::kCylinders, g.cylinders);
  mem.Write32(base + parameters::kHeads, g.heads);
  mem.Write32(base + parameters::kSectorsPerTrack, g.sectorsPerTrack);
  mem.Write64(base + parameters::kTotalSectors, disk.SectorCount());
  mem.Write16(base + parameters::kBytesPerSector, static_cast<uint16_t>(kSectorBytes));
  if (size == parameters::kWithDeviceTableSize) {
    mem.Write32(base + parameters::kDeviceTable, 0xFFFFFFFF);
  }
  return disk_status::kOk;
}

}  // namespace

void DiskService(Machine& m, RegisterArray& r) {
  DiskDevice* disk = r.Dl() >= 0x80 ? m.Disk(r.Dl() - 0x80) : nullptr;
  const FarPointer dsSi{r.ds, r.si};
  uint8_t status = disk_status::kBadParameter;
  if (disk != nullptr) {
    switch (r.Ah()) {
      case 0x42:
        status = ExtendedTransfer(m, *disk, dsSi, Transfer::Read);
        break;
      case 0x43:
        if (r.Al() <= 1) {
          status = ExtendedTransfer(m, *disk, dsSi, Transfer::Write);
        } else if (r.Al() == 2) {
          status = ExtendedTransfer(m, *disk, dsSi, Transfer::WriteVerify);
        }
        break;
      case 0x48:
        status = GetDriveParameters(m, *disk, dsSi);
        break;
      default:
        break;  // no other service: bad parameter (invalid function)
    }
  }
  r.SetAh(status);
  r.SetCarry(status != disk_status::kOk);
}

}  // namespace pc
