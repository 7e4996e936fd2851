// INT 13h: the extended disk services (42h read, 43h write, 48h drive parameters) and the
// status of the last operation (01h) on the disks attached to the machine, 80h first.
// Our own addition: E0h commits the drive's writes (DL drive; AH status, carry on error):
// written sectors may wait in the host's caches until then, or until the machine syncs
// them before the next input poll or frame.
// And D0h, also ours, by which a transfer announces the run of sectors it is about to
// overwrite, for the undo journal:
//   AH=D0h, DL=drive, DS:SI = range packet: u8 size (24), u8 0, u16 0, u32 0, u64 first
//   LBA, u64 sector count.
//   AL=00h cover: BL=0 the journal takes the run, 1 it is larger than the journal's
//          limit, 2 no journal (off, or a disk that writes nothing).
//   AL=01h begin: the run's old sectors go to the journal now, one sync for all of them;
//          writes inside the run are then not journaled one by one. A failure (status
//          E5h, the journal could not take them) means nothing may be written.
//   AL=02h begin without undo: the user chose to go on without undo for this run.
//   AL=03h end: the announced writes are done.
//   From begin to end the frames of long work come without syncs: the program commits (E0h)
//   before it shows how the run ended.
// And D1h, ours too: AL=01h the drive's reads take exactly the sectors asked for, nothing
// read ahead (a rescue chooses every sector it reads); AL=00h read-ahead again.
// And D2h, ours: DS:SI = range packet as for D0h with the LBA to look from; on return its
// LBA and count are the next run of sectors that may hold other than zeros (count 0: only
// zeros follow), so that a copy can pass over an image file's holes without reading them.
// And D3h, ours: a read as 42h of up to 1024 sectors, into which the program reads ahead
// of a sequential run of requests in one host read.

#include <algorithm>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "door/disk_tables.h"
#include "pc/bios/services.h"
#include "pc/machine.h"
#include "storage/disk_journal.h"

namespace pc {

namespace {

enum class Transfer { Read, ReadAhead, Write, WriteVerify };

uint8_t ExtendedTransfer(Machine& m, storage::DiskDevice& disk, FarPointer packetAt,
                         Transfer kind) {
  Memory& mem = m.memory();
  auto packetBytes = mem.Block(packetAt, DiskAddressPacket::kBytes);
  if (!packetBytes) return disk_status::kBadParameter;
  DiskAddressPacket packet = DiskAddressPacket::Decode(*packetBytes);
  if (packet.size < DiskAddressPacket::kBytes) return disk_status::kBadParameter;
  const uint16_t most =
      kind == Transfer::ReadAhead ? kReadAheadMaximum : DiskAddressPacket::kMaximumCount;
  if (packet.count > most) return disk_status::kBadParameter;
  auto buffer = mem.Block(packet.buffer, size_t{packet.count} * kSectorBytes);
  if (!buffer) return disk_status::kBadParameter;

  const bool read = kind == Transfer::Read || kind == Transfer::ReadAhead;
  uint8_t status = read ? disk.Read(packet.lba, packet.count, *buffer)
                        : disk.Write(packet.lba, packet.count, *buffer);
  if (status == disk_status::kOk && kind == Transfer::WriteVerify) {
    std::vector<uint8_t> back(buffer->size());
    status = disk.Read(packet.lba, packet.count, back);
    if (status == disk_status::kOk && !std::equal(back.begin(), back.end(), buffer->begin())) {
      status = disk_status::kUncorrectable;
    }
  }
  // The packet's count tells how many blocks moved; a failed request claims none.
  if (status != disk_status::kOk) {
    packet.count = 0;
    packet.Encode(*packetBytes);
  }
  return status;
}

uint8_t GetDriveParameters(Machine& m, storage::DiskDevice& disk, FarPointer tableAt) {
  using Table = DriveParameterTable;
  Memory& mem = m.memory();
  auto sizeWord = mem.Block(tableAt, 2);
  if (!sizeWord) return disk_status::kBadParameter;
  const uint16_t room = static_cast<uint16_t>(base::LoadLe(*sizeWord, Table::kSizeAt, 2));
  if (room < Table::kBaseBytes) return disk_status::kBadParameter;
  const size_t size =
      room >= Table::kWithDeviceTableBytes ? Table::kWithDeviceTableBytes : Table::kBaseBytes;
  auto bytes = mem.Block(tableAt, size);
  if (!bytes) return disk_status::kBadParameter;

  const storage::DiskGeometry g = disk.Geometry();
  Table table;
  table.size = static_cast<uint16_t>(size);
  table.flags = g.heads != 0 && g.sectorsPerTrack != 0 ? Table::kGeometryValid : 0;
  if (disk.ReadOnly()) table.flags |= Table::kWriteProtected;
  table.cylinders = g.cylinders;
  table.heads = g.heads;
  table.sectorsPerTrack = g.sectorsPerTrack;
  table.totalSectors = disk.SectorCount();
  table.bytesPerSector = static_cast<uint16_t>(kSectorBytes);
  table.Encode(*bytes);
  return disk_status::kOk;
}

uint8_t AnnounceWrites(Machine& m, storage::DiskDevice& disk, FarPointer rangeAt,
                       RegisterArray& r) {
  storage::JournalDisk* journal = disk.Journal();
  if (r.Al() == announce::kEnd) {
    m.pacer().SetWritesAnnounced(false);
    if (journal != nullptr) journal->EndWrites();
    return disk_status::kOk;
  }
  if (r.Al() > announce::kEnd) return disk_status::kBadParameter;
  auto bytes = m.memory().Block(rangeAt, WriteRangePacket::kBytes);
  if (!bytes) return disk_status::kBadParameter;
  WriteRangePacket range = WriteRangePacket::Decode(*bytes);
  if (range.size < WriteRangePacket::kBytes) return disk_status::kBadParameter;
  if (r.Al() == announce::kCover) {
    const storage::UndoCover cover =
        journal != nullptr ? journal->Cover(range.lba, range.count) : storage::UndoCover::None;
    r.bx = static_cast<uint16_t>(cover);
    return disk_status::kOk;
  }
  // kBegin or kBeginWithoutUndo: a step of the journal, or the whole run without one.
  m.pacer().SetWritesAnnounced(true);
  uint8_t status = disk_status::kOk;
  if (journal == nullptr) {
    range.journaled = range.count;
  } else {
    status = journal->BeginWrites(range.lba, range.count, r.Al() == announce::kBeginWithoutUndo,
                                  range.journaled);
  }
  range.Encode(*bytes);
  return status;
}

uint8_t NextData(Machine& m, storage::DiskDevice& disk, FarPointer rangeAt) {
  auto bytes = m.memory().Block(rangeAt, WriteRangePacket::kBytes);
  if (!bytes) return disk_status::kBadParameter;
  WriteRangePacket range = WriteRangePacket::Decode(*bytes);
  if (range.size < WriteRangePacket::kBytes) return disk_status::kBadParameter;
  const storage::DiskDevice::SectorRun run = disk.NextData(range.lba);
  range.lba = run.first;
  range.count = run.count;
  range.Encode(*bytes);
  return disk_status::kOk;
}

}  // namespace

void DiskService(Machine& m, RegisterArray& r) {
  storage::DiskDevice* disk = r.Dl() >= 0x80 ? m.Disk(r.Dl() - 0x80) : nullptr;
  const FarPointer dsSi{r.ds, r.si};
  Memory& mem = m.memory();
  const uint32_t lastStatusAt = (kBiosDataSegment << 4) + kBdaHardDiskStatus;
  if (r.Ah() == 0x01) {
    // Status of the last operation, kept in the BIOS data area; CX, our own addition,
    // the host's error number behind it (0 when the host reported none).
    const uint8_t last = mem.Read8(lastStatusAt);
    r.SetAh(last);
    r.cx = disk != nullptr && last != disk_status::kOk
               ? static_cast<uint16_t>(disk->LastHostError())
               : 0;
    r.SetCarry(last != disk_status::kOk);
    return;
  }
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
      case kAnnounceWrites:
        status = AnnounceWrites(m, *disk, dsSi, r);
        break;
      case kReadExactly:
        if (r.Al() <= 1) {
          disk->ReadExactly(r.Al() == 1);
          status = disk_status::kOk;
        }
        break;
      case kReadAhead:
        status = ExtendedTransfer(m, *disk, dsSi, Transfer::ReadAhead);
        break;
      case kNextData:
        status = NextData(m, *disk, dsSi);
        break;
      case kCommitWrites:
        status = disk->Commit();
        break;
      default:
        break;  // no other service: bad parameter (invalid function)
    }
  }
  mem.Write8(lastStatusAt, status);
  r.SetAh(status);
  r.SetCarry(status != disk_status::kOk);
}

}  // namespace pc
