#pragma once
// The records the extended disk services share with a program: the disk address packet
// (INT 13h 42h/43h, DS:SI) and the drive parameter table (48h, DS:SI) in their standard
// layouts, and the range packet of our own function D0h (DS:SI). One definition for the
// BIOS that reads and fills them and for the program that builds and reads them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/disk_status.h"
#include "door/memory_map.h"

namespace pc {

// The disk BIOS's words are its disks': AH statuses and 512-byte sectors.
namespace disk_status = base::disk_status;
using base::InsideDisk;
using base::kSectorBytes;

// Functions of our own in INT 13h, above those of the extended BIOS.
inline constexpr uint8_t kCommitWrites = 0xE0;
inline constexpr uint8_t kAnnounceWrites = 0xD0;
inline constexpr uint8_t kReadExactly = 0xD1;  // AL 1: no read-ahead; 0: read-ahead again
inline constexpr uint8_t kNextData = 0xD2;     // DS:SI range packet: where data lies from lba
inline constexpr uint8_t kReadAhead = 0xD3;    // as 42h, up to kReadAheadMaximum sectors
inline constexpr uint16_t kReadAheadMaximum = 1024;
// AL of kAnnounceWrites (see disk_bios.cpp).
namespace announce {
inline constexpr uint8_t kCover = 0x00;
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kBeginWithoutUndo = 0x02;
inline constexpr uint8_t kEnd = 0x03;
}  // namespace announce

struct DiskAddressPacket {
  static constexpr size_t kBytes = 16;
  static constexpr uint16_t kMaximumCount = 127;
  // Byte offsets.
  static constexpr size_t kSizeAt = 0;
  static constexpr size_t kCountAt = 2;
  static constexpr size_t kBufferOffsetAt = 4;
  static constexpr size_t kBufferSegmentAt = 6;
  static constexpr size_t kLbaAt = 8;

  uint8_t size = kBytes;
  uint16_t count = 0;  // blocks to move; set to those moved on return
  FarPointer buffer;
  uint64_t lba = 0;

  static DiskAddressPacket Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

struct DriveParameterTable {
  // The caller's size word says how much room the table has; the service writes the base
  // table, or the longer one when there is room for the device table pointer.
  static constexpr size_t kBaseBytes = 26;
  static constexpr size_t kWithDeviceTableBytes = 30;
  static constexpr uint16_t kGeometryValid = 0x0002;
  // Our own flag, above the bits the extended BIOS defines: the disk refuses writes, so
  // the program can say so before a write fails.
  static constexpr uint16_t kWriteProtected = 0x8000;
  static constexpr uint32_t kNoDeviceTable = 0xFFFFFFFF;
  // Byte offsets.
  static constexpr size_t kSizeAt = 0;
  static constexpr size_t kFlagsAt = 2;
  static constexpr size_t kCylindersAt = 4;
  static constexpr size_t kHeadsAt = 8;
  static constexpr size_t kSectorsPerTrackAt = 12;
  static constexpr size_t kTotalSectorsAt = 16;
  static constexpr size_t kBytesPerSectorAt = 24;
  static constexpr size_t kDeviceTableAt = 26;  // far pointer

  uint16_t size = 0;
  uint16_t flags = 0;
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
  uint64_t totalSectors = 0;
  uint16_t bytesPerSector = 0;
  uint32_t deviceTable = kNoDeviceTable;

  // Fields past the bytes read as 0; those past size are not written.
  static DriveParameterTable Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

// The run of sectors a transfer is about to overwrite (D0h). A begin takes the run's old
// sectors into the undo journal a step at a time, so that the program can show how far
// the journal got: journaled is how many it has, in and out, and the run is ready for its
// writes once journaled reaches count.
struct WriteRangePacket {
  static constexpr size_t kBytes = 32;
  // Byte offsets; the bytes between the size and the LBA are 0.
  static constexpr size_t kSizeAt = 0;
  static constexpr size_t kLbaAt = 8;
  static constexpr size_t kCountAt = 16;
  static constexpr size_t kJournaledAt = 24;

  uint8_t size = kBytes;
  uint64_t lba = 0;
  uint64_t count = 0;
  uint64_t journaled = 0;

  static WriteRangePacket Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

}  // namespace pc
