#pragma once
// A disk that fails on purpose, for tests: it wraps another disk and injects read errors,
// a failing write, short transfers or write protection.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "storage/disk_device.h"

namespace storage {

struct FaultPlan {
  std::set<uint64_t> readErrors;  // sectors that cannot be read
  uint64_t failingWrite = 0;      // the Nth write (from 1) fails and writes nothing; 0: none
  // A read or write of more sectors moves only this many, then fails.
  std::optional<uint32_t> shortReadSectors;
  std::optional<uint32_t> shortWriteSectors;
  bool readOnly = false;
  bool syncFails = false;  // making the writes durable fails
};

class FaultDisk : public DiskDevice {
 public:
  FaultDisk(std::unique_ptr<DiskDevice> inner, FaultPlan plan);

  uint64_t SectorCount() const override { return inner_->SectorCount(); }
  bool ReadOnly() const override { return plan_.readOnly || inner_->ReadOnly(); }
  std::string Name() const override { return inner_->Name(); }
  std::optional<HostFileId> HostFile() const override { return inner_->HostFile(); }
  bool Dirty() const override { return inner_->Dirty(); }
  uint8_t Sync() override { return plan_.syncFails ? disk_status::kWriteFault : inner_->Sync(); }
  uint8_t Commit() override {
    return plan_.syncFails ? disk_status::kWriteFault : inner_->Commit();
  }
  std::vector<std::string> ClosingNotices() const override { return inner_->ClosingNotices(); }

  FaultPlan& plan() { return plan_; }
  void ReadExactly(bool on) override { inner_->ReadExactly(on); }
  DiskDevice& inner() { return *inner_; }
  uint64_t ReadCount() const { return reads_; }
  uint64_t WriteCount() const { return writes_; }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;
  // Counted as they come, refused ones too, so that the Nth write is the Nth asked for.
  void Requested(bool write, uint64_t, uint32_t) override { ++(write ? writes_ : reads_); }
  DiskGeometry NaturalGeometry() const override { return inner_->Geometry(); }

 private:
  std::unique_ptr<DiskDevice> inner_;
  FaultPlan plan_;
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace storage
