#include "app/disk_info/disklayout.h"

#include <cmath>
#include <span>
#include <string>

#include "app/partition_table.h"
#include "door/disk_tables.h"
#include "hddll/disk_request.h"
#include "program/program.h"

namespace app {

namespace {

constexpr float kFallbackHeads = 255;
constexpr float kFallbackSectorsPerTrack = 63;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

float Signed32(uint32_t v) {
  return static_cast<float>(static_cast<int32_t>(v));
}

bool GeometryPass(DiskLayoutTable& table) {
  const uint8_t disks =
      program::Current().memory()[(pc::kBiosDataSegment << 4) + pc::kBdaHardDiskCount];
  if (disks == 0) return false;
  hddll::SectorBuffer buffer(pc::kSectorBytes, ' ');
  if (hddll::DiskRequest(hddll::kDriveParameters, 0, 1, buffer) != pc::disk_status::kOk) {
    return false;
  }
  const pc::DriveParameterTable parameters = pc::DriveParameterTable::Decode(Bytes(buffer));
  table.exactTotal = parameters.totalSectors;
  table[kCylindersSlot] = Signed32(parameters.cylinders);
  table[kHeadsSlot] = Signed32(parameters.heads);
  table[kSectorsPerTrackSlot] = Signed32(parameters.sectorsPerTrack);
  // The whole 64-bit total, so a disk beyond 2^31 sectors does not show a negative size;
  // below that this is the low half the screens always showed.
  table[kTotalSectorsSlot] = static_cast<float>(table.exactTotal);
  table[kBytesPerSectorSlot] = static_cast<float>(static_cast<int16_t>(parameters.bytesPerSector));
  if (table[kHeadsSlot] == 0) {
    table[kHeadsSlot] = kFallbackHeads;
    table[kSectorsPerTrackSlot] = kFallbackSectorsPerTrack;
    table[kCylindersSlot] = table[kTotalSectorsSlot] / (kFallbackHeads * kFallbackSectorsPerTrack);
  }
  table[kDiskCountSlot] = disks;
  return true;
}

bool PartitionPass(DiskLayoutTable& table) {
  if (!GeometryPass(table)) return false;
  // A disk of no sectors has no partition table to read: both entries are empty.
  hddll::SectorBuffer sector(pc::kSectorBytes, '\0');
  if (table.exactTotal > 0 &&
      hddll::DiskRequest(hddll::kReadSectors, 0, 1, sector) != pc::disk_status::kOk) {
    return false;
  }
  const auto entries = ReadPartitionTable(Bytes(sector));
  for (int e = 0; e < kPartitionEntriesRead; ++e) {
    const PartitionEntry& entry = entries[static_cast<size_t>(e)];
    const uint8_t fields[] = {entry.boot, entry.startChs[0], entry.startChs[1], entry.startChs[2],
                              entry.type, entry.endChs[0],   entry.endChs[1],   entry.endChs[2]};
    // The fields from the boot indicator to the end cylinder, as stored.
    for (int f = kBootIndicator; f <= kEndCylinder; ++f) {
      table[PartitionSlot(e, f)] = fields[f - kBootIndicator];
    }
    // The top two bits of a sector byte are cylinder bits 8 and 9.
    for (const int f : {kStartSector, kEndSector}) {
      float& sectorSlot = table[PartitionSlot(e, f)];
      float& cylinderSlot = table[PartitionSlot(e, f + 1)];
      if (sectorSlot > 63) {
        cylinderSlot = std::floor(sectorSlot / 64) * 256 + cylinderSlot;
        sectorSlot = 63;
      }
    }
    // Unsigned, as the table stores them: a partition beyond 2^31 sectors keeps its place.
    table[PartitionSlot(e, kFirstSector)] = static_cast<float>(entry.first);
    table[PartitionSlot(e, kSectorCount)] = static_cast<float>(entry.sectors);
  }
  return true;
}

}  // namespace

bool ReadDiskLayout(DiskLayoutTable& table, int mode) {
  if (mode == kGeometryMode) return GeometryPass(table);
  if (mode == kPartitionMode) return PartitionPass(table);
  return false;
}

}  // namespace app
