/*
 * Turns the disk service records from little-endian bytes into structs and back, field by field at
 * fixed offsets, so struct padding never reaches the shared layout. Each Decode takes the size
 * field as it finds it and checks nothing against it; judging it is left to the caller.
 */
#include "door/disk_tables.h"

#include <algorithm>

#include "base/little_endian.h"

namespace pc {

using base::LoadLe;
using base::StoreLe;

DiskAddressPacket DiskAddressPacket::Decode(std::span<const uint8_t> b) {
  DiskAddressPacket p;
  p.size = static_cast<uint8_t>(LoadLe(b, kSizeAt, 1));
  p.count = static_cast<uint16_t>(LoadLe(b, kCountAt, 2));
  // The segment goes first in the initializer although the offset comes first in the record (bytes
  // 4-5, then 6-7).
  p.buffer = {static_cast<uint16_t>(LoadLe(b, kBufferSegmentAt, 2)),
              static_cast<uint16_t>(LoadLe(b, kBufferOffsetAt, 2))};
  p.lba = LoadLe(b, kLbaAt, 8);
  return p;
}

void DiskAddressPacket::Encode(std::span<uint8_t> b) const {
  StoreLe(b, kSizeAt, 1, size);
  StoreLe(b, kSizeAt + 1, 1, 0);  // reserved
  StoreLe(b, kCountAt, 2, count);
  StoreLe(b, kBufferOffsetAt, 2, buffer.offset);
  StoreLe(b, kBufferSegmentAt, 2, buffer.segment);
  StoreLe(b, kLbaAt, 8, lba);
}

DriveParameterTable DriveParameterTable::Decode(std::span<const uint8_t> b) {
  DriveParameterTable t;
  t.size = static_cast<uint16_t>(LoadLe(b, kSizeAt, 2));
  t.flags = static_cast<uint16_t>(LoadLe(b, kFlagsAt, 2));
  t.cylinders = static_cast<uint32_t>(LoadLe(b, kCylindersAt, 4));
  t.heads = static_cast<uint32_t>(LoadLe(b, kHeadsAt, 4));
  t.sectorsPerTrack = static_cast<uint32_t>(LoadLe(b, kSectorsPerTrackAt, 4));
  t.totalSectors = LoadLe(b, kTotalSectorsAt, 8);
  t.bytesPerSector = static_cast<uint16_t>(LoadLe(b, kBytesPerSectorAt, 2));
  // Given only the 26 base bytes, this becomes 0, not kNoDeviceTable.
  t.deviceTable = static_cast<uint32_t>(LoadLe(b, kDeviceTableAt, 4));
  return t;
}

void DriveParameterTable::Encode(std::span<uint8_t> b) const {
  // Size must be set before encoding, as it caps what is written: 26 leaves bytes 26-29, the
  // device table pointer, untouched, and 0 writes nothing.
  b = b.first(std::min<size_t>(b.size(), size));
  StoreLe(b, kSizeAt, 2, size);
  StoreLe(b, kFlagsAt, 2, flags);
  StoreLe(b, kCylindersAt, 4, cylinders);
  StoreLe(b, kHeadsAt, 4, heads);
  StoreLe(b, kSectorsPerTrackAt, 4, sectorsPerTrack);
  StoreLe(b, kTotalSectorsAt, 8, totalSectors);
  StoreLe(b, kBytesPerSectorAt, 2, bytesPerSector);
  StoreLe(b, kDeviceTableAt, 4, deviceTable);
}

WriteRangePacket WriteRangePacket::Decode(std::span<const uint8_t> b) {
  WriteRangePacket p;
  p.size = static_cast<uint8_t>(LoadLe(b, kSizeAt, 1));
  p.lba = LoadLe(b, kLbaAt, 8);
  p.count = LoadLe(b, kCountAt, 8);
  p.journaled = LoadLe(b, kJournaledAt, 8);
  return p;
}

void WriteRangePacket::Encode(std::span<uint8_t> b) const {
  StoreLe(b, kSizeAt, 1, size);
  // The width is 8 - 0 - 1 = 7, clearing bytes 1-7 in one store.
  StoreLe(b, kSizeAt + 1, kLbaAt - kSizeAt - 1, 0);  // reserved
  StoreLe(b, kLbaAt, 8, lba);
  StoreLe(b, kCountAt, 8, count);
  StoreLe(b, kJournaledAt, 8, journaled);
}

}  // namespace pc
