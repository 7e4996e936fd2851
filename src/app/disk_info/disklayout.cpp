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
  DriveGeometry& g = table.geometry;
  table.exactTotal = parameters.totalSectors;
  g.cylinders = Signed32(parameters.cylinders);
  g.heads = Signed32(parameters.heads);
  g.sectorsPerTrack = Signed32(parameters.sectorsPerTrack);
  // The whole 64-bit total, so a disk beyond 2^31 sectors does not show a negative size;
  // below that this is the low half the screens always showed.
  g.totalSectors = static_cast<float>(table.exactTotal);
  g.bytesPerSector = static_cast<float>(static_cast<int16_t>(parameters.bytesPerSector));
  if (g.heads == 0) {
    g.heads = kFallbackHeads;
    g.sectorsPerTrack = kFallbackSectorsPerTrack;
    g.cylinders = g.totalSectors / (kFallbackHeads * kFallbackSectorsPerTrack);
  }
  g.diskCount = disks;
  return true;
}

// The top two bits of a sector byte are cylinder bits 8 and 9: such a sector reads as 63.
void NormaliseChs(float& sector, float& cylinder) {
  if (sector > 63) {
    cylinder = std::floor(sector / 64) * 256 + cylinder;
    sector = 63;
  }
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
  for (size_t e = 0; e < kLayoutEntries; ++e) {
    const PartitionEntry& from = entries[e];
    LayoutEntry& to = table.entries[e];
    to.boot = from.boot;
    to.startHead = from.startChs[0];
    to.startSector = from.startChs[1];
    to.startCylinder = from.startChs[2];
    to.type = from.type;
    to.endHead = from.endChs[0];
    to.endSector = from.endChs[1];
    to.endCylinder = from.endChs[2];
    NormaliseChs(to.startSector, to.startCylinder);
    NormaliseChs(to.endSector, to.endCylinder);
    // Unsigned, as the table stores them: a partition beyond 2^31 sectors keeps its place.
    to.firstSector = static_cast<float>(from.first);
    to.sectorCount = static_cast<float>(from.sectors);
  }
  return true;
}

}  // namespace

bool ReadDiskLayout(DiskLayoutTable& table, LayoutMode mode) {
  switch (mode) {
    case LayoutMode::Geometry:
      return GeometryPass(table);
    case LayoutMode::Partitions:
      return PartitionPass(table);
  }
  return false;
}

}  // namespace app
