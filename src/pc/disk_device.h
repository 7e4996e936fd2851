#pragma once
// A disk behind the extended disk BIOS. Statuses are the BIOS's AH codes; bounds are the
// device's to enforce, so nothing outside the disk is ever read or written.

#include <cstdint>
#include <span>
#include <string>

namespace pc {

namespace disk_status {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kBadParameter = 0x01;
inline constexpr uint8_t kWriteProtected = 0x03;
inline constexpr uint8_t kSectorNotFound = 0x04;
inline constexpr uint8_t kUncorrectable = 0x10;
inline constexpr uint8_t kNotReady = 0xAA;
inline constexpr uint8_t kWriteFault = 0xCC;
}  // namespace disk_status

inline constexpr uint32_t kSectorBytes = 512;

struct DiskGeometry {
  uint32_t cylinders = 0;
  uint32_t heads = 0;
  uint32_t sectorsPerTrack = 0;
};

class DiskDevice {
 public:
  virtual ~DiskDevice() = default;
  virtual uint64_t SectorCount() const = 0;
  virtual bool ReadOnly() const = 0;
  // out holds count * 512 bytes; on failure the bytes not transferred are left as they were.
  virtual uint8_t Read(uint64_t lba, uint32_t count, std::span<uint8_t> out) = 0;
  virtual uint8_t Write(uint64_t lba, uint32_t count, std::span<const uint8_t> in) = 0;
  virtual DiskGeometry Geometry() const = 0;
  virtual std::string Name() const = 0;
};

}  // namespace pc
