// INT 13h: the extended disk services (42h read, 43h write, 48h drive parameters) on the
// disks attached to the machine, 80h first; and one of our own, D0h, by which a transfer
// announces the run of sectors it is about to overwrite, for the undo journal:
//   AH=D0h, DL=drive, DS:SI = range packet: u8 size (24), u8 0, u16 0, u32 0, u64 first
//   LBA, u64 sector count.
//   AL=00h cover: BL=0 the journal takes the run, 1 it is larger than the journal's
//          limit, 2 no journal (off, or a disk that writes nothing).
//   AL=01h begin: the run's old sectors go to the journal now, one sync for all of them;
//          writes inside the run are then not journaled one by one. A failure (status
//          E5h, the journal could not take them) means nothing may be written.
//   AL=02h begin without undo: the user chose to go on without undo for this run.
//   AL=03h end: the announced writes are done.

#include <algorithm>
#include <span>
#include <vector>

#include "pc/disk_journal.h"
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
  mem.Write16(base + parameters::kFlags,
              g.heads != 0 && g.sectorsPerTrack != 0 ? parameters::kGeometryValid : 0);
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

namespace range {
inline constexpr uint16_t kSize = 0;
inline constexpr uint16_t kLba = 8;
inline constexpr uint16_t kCount = 16;
inline constexpr uint8_t kMinimumSize = 24;
}  // namespace range

namespace announce {
inline constexpr uint8_t kCover = 0x00;
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kBeginWithoutUndo = 0x02;
inline constexpr uint8_t kEnd = 0x03;
}  // namespace announce

uint8_t AnnounceWrites(Machine& m, DiskDevice& disk, FarPointer rangeAt, RegisterArray& r) {
  auto* journal = dynamic_cast<JournalDisk*>(&disk);
  if (r.Al() == announce::kEnd) {
    if (journal != nullptr) journal->EndWrites();
    return disk_status::kOk;
  }
  if (r.Al() > announce::kEnd) return disk_status::kBadParameter;
  Memory& mem = m.memory();
  if (!mem.Block(rangeAt, range::kMinimumSize)) return disk_status::kBadParameter;
  const uint32_t p = rangeAt.Linear();
  if (mem.Read8(p + range::kSize) < range::kMinimumSize) return disk_status::kBadParameter;
  const uint64_t lba = mem.Read64(p + range::kLba);
  const uint64_t count = mem.Read64(p + range::kCount);
  if (r.Al() == announce::kCover) {
    const UndoCover cover = journal != nullptr ? journal->Cover(lba, count) : UndoCover::None;
    r.bx = static_cast<uint16_t>(cover);
    return disk_status::kOk;
  }
  if (journal == nullptr) return disk_status::kOk;
  return journal->BeginWrites(lba, count, r.Al() == announce::kBeginWithoutUndo);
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
      case 0xD0:
        status = AnnounceWrites(m, *disk, dsSi, r);
        break;
      default:
        break;  // no other service: bad parameter (invalid function)
    }
  }
  r.SetAh(status);
  r.SetCarry(status != disk_status::kOk);
}

}  // namespace pc
