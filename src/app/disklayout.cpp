#include "app/disklayout.h"

#include <cmath>
#include <string>

#include "hddll/disk_request.h"
#include "pc/machine.h"

namespace app {

namespace {

constexpr size_t kPartitionTable = 446;
constexpr size_t kEntryBytes = 16;
constexpr float kFallbackHeads = 255;
constexpr float kFallbackSectorsPerTrack = 63;

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

uint64_t Le64(const std::string& b, size_t at) {
  return Le32(b, at) | (static_cast<uint64_t>(Le32(b, at + 4)) << 32);
}

float Signed32(const std::string& b, size_t at) {
  return static_cast<float>(static_cast<int32_t>(Le32(b, at)));
}

bool GeometryPass(DiskLayoutTable& table) {
  pc::Memory& mem = pc::CurrentMachine().memory();
  const uint8_t disks = mem.Read8((pc::kBiosDataSegment << 4) + pc::kBdaHardDiskCount);
  if (disks == 0) return false;
  hddll::SectorBuffer buffer(pc::kSectorBytes, ' ');
  if (hddll::DiskRequest(hddll::kDriveParameters, 0, 1, buffer) != pc::disk_status::kOk) {
    return false;
  }
  table.exactTotal = Le64(buffer, 16);
  table[kCylindersSlot] = Signed32(buffer, 4);
  table[kHeadsSlot] = Signed32(buffer, 8);
  table[kSectorsPerTrackSlot] = Signed32(buffer, 12);
  // The whole 64-bit total, so a disk beyond 2^31 sectors does not show a negative size;
  // below that this is the low half the screens always showed.
  table[kTotalSectorsSlot] = static_cast<float>(table.exactTotal);
  table[kBytesPerSectorSlot] = static_cast<float>(static_cast<int16_t>(
      static_cast<uint8_t>(buffer[24]) | (static_cast<uint8_t>(buffer[25]) << 8)));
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
  for (int e = 0; e < kPartitionEntriesRead; ++e) {
    const size_t entry = kPartitionTable + kEntryBytes * static_cast<size_t>(e);
    // Entry bytes 0..7 are the fields from the boot indicator to the end cylinder.
    for (int f = kBootIndicator; f <= kEndCylinder; ++f) {
      table[PartitionSlot(e, f)] = static_cast<uint8_t>(sector[entry + f - kBootIndicator]);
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
    table[PartitionSlot(e, kFirstSector)] = static_cast<float>(Le32(sector, entry + 8));
    table[PartitionSlot(e, kSectorCount)] = static_cast<float>(Le32(sector, entry + 12));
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
