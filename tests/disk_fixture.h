#pragma once
// Helpers for the disk tests: recognisable sector contents, a scratch directory, a disk
// far larger than memory, and a machine with a disk attached.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "storage/disk_device.h"
#include "storage/disk_image.h"
#include "storage/disk_memory.h"

namespace disk_testing {

// 512 bytes that name their sector (and a variant, so that a rewrite shows).
inline std::string SectorBytes(uint64_t lba, uint8_t variant = 0) {
  std::string s(storage::kSectorBytes, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char>((lba >> (8 * (i % 8))) + i / 8 + variant * 37);
  }
  return s;
}

inline std::string SectorsBytes(uint64_t lba, uint32_t count, uint8_t variant = 0) {
  std::string s;
  for (uint32_t i = 0; i < count; ++i) s += SectorBytes(lba + i, variant);
  return s;
}

inline std::vector<uint8_t> DiskBytes(uint64_t sectors) {
  const std::string s = SectorsBytes(0, static_cast<uint32_t>(sectors));
  return {s.begin(), s.end()};
}

inline std::unique_ptr<storage::MemoryDisk> PatternDisk(uint64_t sectors, bool readOnly = false) {
  return std::make_unique<storage::MemoryDisk>(DiskBytes(sectors), readOnly);
}

// A disk of any size: unwritten sectors read as SectorBytes(lba).
class SparseDisk : public storage::DiskDevice {
 public:
  explicit SparseDisk(uint64_t sectors) : sectors_(sectors) {}
  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return false; }
  std::string Name() const override { return "sparse disk"; }
  const std::map<uint64_t, std::string>& written() const { return written_; }

 protected:
  uint8_t ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) override {
    for (uint32_t i = 0; i < count; ++i) {
      auto it = written_.find(lba + i);
      const std::string s = it != written_.end() ? it->second : SectorBytes(lba + i);
      std::copy(s.begin(), s.end(), out.begin() + i * storage::kSectorBytes);
    }
    return storage::disk_status::kOk;
  }
  uint8_t WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) override {
    for (uint32_t i = 0; i < count; ++i) {
      written_[lba + i].assign(in.begin() + i * storage::kSectorBytes,
                               in.begin() + (i + 1) * storage::kSectorBytes);
    }
    return storage::disk_status::kOk;
  }

 private:
  uint64_t sectors_;
  std::map<uint64_t, std::string> written_;
};

// A directory of its own under the system's temporary directory, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hdsector-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// An image file of the pattern sectors at path, opened for writing; empty (and the test
// failed) when it will not open.
inline std::unique_ptr<storage::DiskDevice> PatternImage(const std::string& path,
                                                         uint32_t sectors) {
  WriteFile(path, SectorsBytes(0, sectors));
  storage::DiskOpenResult opened = storage::OpenImageFile(path, false);
  EXPECT_TRUE(opened.disk) << path;
  return std::move(opened.disk);
}

// A fresh machine with a headless host and the given disks attached.
class DiskTest : public testing_support::MachineTest {
 protected:
  template <typename Disk>
  Disk& Attach(std::unique_ptr<Disk> disk) {
    Disk& d = *disk;
    machine.AttachDisk(std::move(disk));
    return d;
  }
  // The INT 13h calls recorded since StartRecording.
  std::vector<pc::InterruptCall> DiskCalls() const {
    std::vector<pc::InterruptCall> calls;
    for (const auto& c : machine.recorder().Calls()) {
      if (c.number == 0x13) calls.push_back(c);
    }
    return calls;
  }
  std::string MemoryAt(pc::FarPointer at, size_t n) {
    auto block = machine.memory().Block(at, n);
    return block ? std::string(block->begin(), block->end()) : std::string();
  }
};

}  // namespace disk_testing
