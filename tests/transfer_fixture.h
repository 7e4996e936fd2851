#pragma once
// The transfers' tests: a machine with a pattern disk behind a disk that records every
// request and what row 14 showed when it came, and a clock the test moves.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "disk_fixture.h"
#include "pc/machine.h"
#include "storage/disk_device.h"
#include "txtmode/screen.h"

namespace transfer_testing {

struct Request {
  bool write;
  uint64_t lba;
  uint32_t count;
  bool operator==(const Request&) const = default;
};

class SpyDisk : public storage::DiskDevice {
 public:
  explicit SpyDisk(std::unique_ptr<storage::DiskDevice> inner) : inner_(std::move(inner)) {}
  uint64_t SectorCount() const override { return inner_->SectorCount(); }
  bool ReadOnly() const override { return inner_->ReadOnly(); }
  std::string Name() const override { return inner_->Name(); }

  // The reads among the requests, in order.
  std::vector<Request> Reads() const {
    std::vector<Request> out;
    for (const Request& r : requests) {
      if (!r.write) out.push_back(r);
    }
    return out;
  }

  std::vector<Request> requests;
  // Runs on every request, before it is served.
  std::function<void(const Request&)> onRequest;

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override {
    return inner_->Read(lba, count, out);
  }
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override {
    return inner_->Write(lba, count, in);
  }
  // Refused requests are seen too.
  void Requested(bool write, uint64_t lba, uint32_t count) override {
    const Request r{write, lba, count};
    requests.push_back(r);
    if (onRequest) onRequest(r);
  }

 private:
  std::unique_ptr<storage::DiskDevice> inner_;
};

class TransferTest : public disk_testing::DiskTest {
 protected:
  // A pattern disk of the given size, behind the spy (and a fault plan when given).
  storage::MemoryDisk& AttachPatternDisk(uint64_t sectors, bool readOnly = false) {
    auto disk = disk_testing::PatternDisk(sectors, readOnly);
    memory_ = disk.get();
    spy_ = &Attach(std::make_unique<SpyDisk>(std::move(disk)));
    txtmode::ToolkitInit();
    machine.clock().Set([this] { return nowMs; });
    return *memory_;
  }
  SpyDisk& spy() { return *spy_; }
  // The disk's bytes with [target, target + n) replaced by the original [source, source + n).
  std::vector<uint8_t> CopiedImage(uint64_t sectors, uint64_t source, uint64_t n,
                                   uint64_t target) const {
    std::vector<uint8_t> image = disk_testing::DiskBytes(sectors);
    const std::vector<uint8_t> old = image;
    std::copy(old.begin() + static_cast<long>(source * 512),
              old.begin() + static_cast<long>((source + n) * 512),
              image.begin() + static_cast<long>(target * 512));
    return image;
  }

  uint64_t nowMs = 0;
  storage::MemoryDisk* memory_ = nullptr;

 private:
  SpyDisk* spy_ = nullptr;
};

}  // namespace transfer_testing
