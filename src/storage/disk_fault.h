#pragma once
// A disk that fails on purpose, for tests: it wraps another disk and injects read errors,
// a failing write, short transfers or write protection.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "storage/disk_wrapper.h"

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

class FaultDisk : public WrappedDisk {
 public:
  FaultDisk(std::unique_ptr<DiskDevice> inner, FaultPlan plan);

  // The fault disk gives no host errors: what it injects has none, and the inner disk's
  // stay with it.
  bool ReadOnly() const override { return plan_.readOnly || inner().ReadOnly(); }
  uint8_t Sync() override { return plan_.syncFails ? disk_status::kWriteFault : inner().Sync(); }
  uint8_t Commit() override {
    return plan_.syncFails ? disk_status::kWriteFault : inner().Commit();
  }

  FaultPlan& plan() { return plan_; }
  uint64_t ReadCount() const { return reads_; }
  uint64_t WriteCount() const { return writes_; }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override;
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override;
  // Counted as they come, refused ones too, so that the Nth write is the Nth asked for.
  void Requested(bool write, uint64_t, uint32_t) override { ++(write ? writes_ : reads_); }

 private:
  FaultPlan plan_;
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace storage
