#include "storage/disk_image.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace storage {

FileDisk::FileDisk(int fd, std::string name, uint64_t sectors, bool readOnly,
                   uint32_t windowSectors)
    : fd_(fd),
      name_(std::move(name)),
      sectors_(sectors),
      readOnly_(readOnly),
      windowCapacity_(windowSectors) {}

FileDisk::~FileDisk() {
  if (fd_ < 0) return;
  Sync();
  ::close(fd_);
}

bool FileDisk::GatheredOverlaps(uint64_t lba, uint64_t count) const {
  return gatheredSectors_ > 0 && lba < gatheredLba_ + gatheredSectors_ &&
         gatheredLba_ < lba + count;
}

bool FileDisk::FlushGathered() {
  if (gatheredSectors_ == 0) return true;
  const size_t bytes = size_t{gatheredSectors_} * kSectorBytes;
  const uint64_t lba = gatheredLba_;
  const uint32_t count = gatheredSectors_;
  gatheredSectors_ = 0;
  int error = 0;
  if (!FileHolds(lba, count)) {
    error = ENXIO;  // the file was shortened under us: it is never extended again
  } else if (WriteSparse(fd_, gathered_.data(), bytes, lba * kSectorBytes, &error) == bytes) {
    dataKnown_.Forget();
    StartWriteBack(fd_, lba * kSectorBytes, bytes);
    return true;
  }
  window_.Drop();
  NoteLostWrite(error == 0 ? disk_status::kWriteFault : StatusForHostError(error, true), error);
  return false;
}

uint8_t FileDisk::Sync() {
  FlushGathered();
  if (dirty_) {
    ++syncs_;
    dirty_ = false;
    if (::fdatasync(fd_) != 0) {
      // What reached the medium is unknown now; read it afresh. Whatever the reason, the
      // written sectors did not all get there.
      window_.Drop();
      NoteLostWrite(disk_status::kWriteFault, errno);
    }
  }
  return LostWrite();
}

bool FileDisk::FillWindow(uint64_t lba, uint32_t count) {
  uint64_t want = windowCapacity_ > count ? windowCapacity_ : count;
  if (want > sectors_ - lba) want = sectors_ - lba;
  window_.bytes.resize(want * kSectorBytes);
  const size_t got =
      ReadHoles(fd_, window_.bytes.data(), window_.bytes.size(), lba * kSectorBytes, dataKnown_);
  window_.lba = lba;
  window_.sectors = got / kSectorBytes;
  return window_.Holds(lba, count);
}

bool FileDisk::FileHolds(uint64_t lba, uint32_t count) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;  // a device does not grow
  return InsideDisk(lba, count, static_cast<uint64_t>(st.st_size) / kSectorBytes);
}

uint8_t FileDisk::ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  const size_t bytes = size_t{count} * kSectorBytes;
  const bool sequential = lba == nextSequential_ && !exact_;
  nextSequential_ = lba + count;
  // What a read or the window would take from the file must be there.
  const uint64_t reach = std::max<uint64_t>(count, windowCapacity_);
  if (GatheredOverlaps(lba, std::min(reach, sectors_ - lba)) && !FlushGathered()) {
    return ReportLostWrite();
  }
  // A window that failed part-way never turns a readable request into a failure: the
  // request is then read on its own. A read as large as half the window is one that its
  // caller reads ahead with: it goes straight to the caller's buffer.
  const bool large = count >= windowCapacity_ / 2;
  if (window_.Holds(lba, count) || (sequential && !large && FillWindow(lba, count))) {
    window_.CopyOut(lba, count, out);
    return disk_status::kOk;
  }
  int error = 0;
  if (ReadHoles(fd_, out.data(), bytes, lba * kSectorBytes, dataKnown_, &error) != bytes) {
    SetHostError(error);
    // The end of the file before the end of the disk: the file was shortened under us.
    return error == 0 ? disk_status::kSectorNotFound : StatusForHostError(error, false);
  }
  return disk_status::kOk;
}

uint8_t FileDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  const size_t bytes = size_t{count} * kSectorBytes;
  const bool extends = gatheredSectors_ > 0 && lba == gatheredLba_ + gatheredSectors_ &&
                       count <= kGatherSectors - gatheredSectors_;
  // A write that extends the gathered ones is checked against the file's size with them
  // when they go out.
  if (!extends && !FileHolds(lba, count)) return disk_status::kSectorNotFound;
  dirty_ = true;
  streamWrites_ = lba == nextWrite_ ? streamWrites_ + 1 : 0;
  nextWrite_ = lba + count;
  if (!extends && !FlushGathered()) return ReportLostWrite();
  if (extends || (streamWrites_ >= kStreamWrites && count <= kGatherSectors)) {
    if (gatheredSectors_ == 0) {
      gathered_.resize(size_t{kGatherSectors} * kSectorBytes);
      gatheredLba_ = lba;
    }
    std::memcpy(gathered_.data() + size_t{gatheredSectors_} * kSectorBytes, in.data(), bytes);
    gatheredSectors_ += count;
    window_.Update(lba, count, in);
    return disk_status::kOk;
  }
  int error = 0;
  dataKnown_.Forget();
  if (WriteSparse(fd_, in.data(), bytes, lba * kSectorBytes, &error) != bytes) {
    // What reached the file is unknown now; read it afresh.
    window_.Drop();
    SetHostError(error);
    return error == 0 ? disk_status::kWriteFault : StatusForHostError(error, true);
  }
  window_.Update(lba, count, in);
  return disk_status::kOk;
}

DiskDevice::SectorRun FileDisk::NextData(uint64_t lba) {
  const SectorRun all = DiskDevice::NextData(lba);
  // Gathered writes are not in the file yet: where they go is data.
  if (lba >= sectors_ || !FlushGathered()) return all;
  const std::optional<DataExtent> data = storage::NextData(fd_, lba * kSectorBytes);
  if (!data) return all;
  const uint64_t first = std::min(data->start / kSectorBytes, sectors_);
  const uint64_t end = std::min((data->end + kSectorBytes - 1) / kSectorBytes, sectors_);
  if (data->start == data->end) return {sectors_, 0};
  return {std::max(first, lba), end - std::max(first, lba)};
}

std::optional<HostFileId> FileDisk::HostFile() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return HostFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<HostFileId> FileDisk::BackingFile() const {
  loop_info64 info{};
  if (::ioctl(fd_, LOOP_GET_STATUS64, &info) != 0) return std::nullopt;
  return HostFileId{info.lo_device, info.lo_inode};
}

void NotePartSector(DiskOpenResult& result, const std::string& name, uint64_t bytes) {
  if (bytes % kSectorBytes != 0) {
    result.notices.push_back(name + ": the last " + std::to_string(bytes % kSectorBytes) +
                             " bytes are not a whole sector and cannot be reached");
  }
}

DiskOpenResult OpenImageFile(const std::string& path, bool readOnly) {
  DiskOpenResult result;
  int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY);
  // A file this user may read but not write (or an immutable one) is still worth viewing:
  // it opens read-only, as a read-only medium does.
  if (fd < 0 && !readOnly && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    const bool medium = errno == EROFS;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      readOnly = true;
      result.notices.push_back(path + (medium ? " is on a read-only file system: opened read-only"
                                              : " is read-only: opened read-only"));
    }
  }
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return result;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  NotePartSector(result, path, size);
  // Long work reads an image from end to end: read ahead from the medium in large steps.
  AdviseSequential(fd);
  result.disk = std::make_unique<FileDisk>(fd, path, size / kSectorBytes, readOnly);
  return result;
}

}  // namespace storage
