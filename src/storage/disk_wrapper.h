#pragma once
// A disk in front of another (the undo journal, the fault disk): everything goes through
// to the inner disk, with its host error, unless the wrapper does otherwise.

#include <memory>

#include "storage/disk_device.h"

namespace storage {

class WrappedDisk : public DiskDevice {
 public:
  explicit WrappedDisk(std::unique_ptr<DiskDevice> inner) : inner_(std::move(inner)) {}

  uint64_t SectorCount() const override { return inner_->SectorCount(); }
  bool ReadOnly() const override { return inner_->ReadOnly(); }
  bool Dirty() const override { return inner_->Dirty(); }
  uint8_t Sync() override { return inner_->Sync(); }
  uint8_t Commit() override { return Passed(inner_->Commit()); }
  void ReadExactly(bool on) override { inner_->ReadExactly(on); }
  std::string Name() const override { return inner_->Name(); }
  std::optional<HostFileId> HostFile() const override { return inner_->HostFile(); }
  std::optional<HostFileId> BackingFile() const override { return inner_->BackingFile(); }
  std::vector<std::string> ClosingNotices() const override { return inner_->ClosingNotices(); }
  DiskDevice& inner() { return *inner_; }
  const DiskDevice& inner() const { return *inner_; }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override {
    return Passed(inner_->Read(lba, count, out));
  }
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override {
    return Passed(inner_->Write(lba, count, in));
  }
  DiskGeometry NaturalGeometry() const override { return inner_->Geometry(); }
  // The inner disk's status, its host error taken as this disk's.
  uint8_t Passed(uint8_t status) {
    SetHostError(inner_->LastHostError());
    return status;
  }

 private:
  std::unique_ptr<DiskDevice> inner_;
};

}  // namespace storage
