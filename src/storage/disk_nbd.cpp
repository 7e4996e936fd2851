#include "storage/disk_nbd.h"

#include <libnbd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace storage {

namespace {

using Clock = std::chrono::steady_clock;
// No completion callback: libnbd's NBD_NULL_COMPLETION, which is a C compound literal.
constexpr nbd_completion_callback kNoCompletion{};

// libnbd's message without the name of its call in front.
std::string LibnbdError() {
  const char* e = nbd_get_error();
  std::string text = e != nullptr && e[0] != '\0' ? e : std::strerror(nbd_get_errno());
  if (text.rfind("nbd_", 0) == 0) {
    if (const size_t colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
  }
  return text;
}

// Runs the handle's state machine until done() or the deadline; false at the deadline or
// when the connection died.
template <typename Done>
bool Progress(nbd_handle* h, Clock::time_point deadline, Done done) {
  while (!done()) {
    if (nbd_aio_is_dead(h) == 1 || nbd_aio_is_closed(h) == 1) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (nbd_poll(h, static_cast<int>(left < 1000 ? left : 1000)) < 0) return false;
  }
  return true;
}

}  // namespace

bool IsNbdUri(const std::string& text) {
  return text.rfind("nbd://", 0) == 0 || text.rfind("nbd+unix://", 0) == 0;
}

NbdDisk::NbdDisk(nbd_handle* handle, std::string uri, uint64_t sectors, bool readOnly,
                 std::chrono::milliseconds timeout)
    : handle_(handle),
      uri_(std::move(uri)),
      sectors_(sectors),
      readOnly_(readOnly),
      timeout_(timeout) {
  flush_ = nbd_can_flush(handle_) == 1;
}

NbdDisk::~NbdDisk() {
  Sync();
  if (lost_.empty()) nbd_shutdown(handle_, 0);
  nbd_close(handle_);
}

uint8_t NbdDisk::Await(int64_t cookie, bool write) {
  auto dead = [&] { return nbd_aio_is_dead(handle_) == 1 || nbd_aio_is_closed(handle_) == 1; };
  auto lose = [&](int error) {
    lost_ = "the connection to the NBD server was lost: " + LibnbdError();
    SetHostError(error);
    return disk_status::kNotReady;
  };
  if (cookie < 0) {
    if (dead()) return lose(ENOTCONN);
    const int error = nbd_get_errno() != 0 ? nbd_get_errno() : EIO;
    SetHostError(error);
    return StatusForHostError(error, write);
  }
  int completed = 0;
  const bool answered = Progress(handle_, Clock::now() + timeout_, [&] {
    completed = nbd_aio_command_completed(handle_, static_cast<uint64_t>(cookie));
    return completed != 0;
  });
  if (completed == 1) {
    SetHostError(0);
    return disk_status::kOk;
  }
  if (completed == -1) {
    const int error = nbd_get_errno() != 0 ? nbd_get_errno() : EIO;
    if (dead()) return lose(error);
    SetHostError(error);
    const uint8_t status = StatusForHostError(error, write);
    if (status == disk_status::kNotReady) lost_ = "the connection to the NBD server was lost";
    return status;
  }
  if (!answered && !dead()) {
    const auto ms = timeout_.count();
    lost_ = "the NBD server did not answer within " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    SetHostError(ETIMEDOUT);
    return disk_status::kTimeout;
  }
  return lose(ENOTCONN);
}

uint8_t NbdDisk::ReadInto(uint64_t lba, uint32_t count, base::PageAlignedVector<uint8_t>& into) {
  into.resize(size_t{count} * kSectorBytes);
  return Await(
      nbd_aio_pread(handle_, into.data(), into.size(), lba * kSectorBytes, kNoCompletion, 0),
      false);
}

uint8_t NbdDisk::ReadSectors(uint64_t lba, uint32_t count, std::span<uint8_t> out) {
  const size_t bytes = size_t{count} * kSectorBytes;
  if (!lost_.empty()) return disk_status::kNotReady;  // Lost() says why
  const bool sequential = lba == nextSequential_ && !exact_;
  nextSequential_ = lba + count;
  // A large request is one its caller reads ahead with: it goes on its own, so that a bad
  // sector in it is not asked for by a window first.
  const bool large = count >= kWindowSectors / 8;
  if (!window_.Holds(lba, count) && sequential && !large && lba >= noWindowBelow_) {
    // A window that fails is dropped: the request is then read on its own, and so is every
    // request up to where that window reached, so that a bad sector is not asked for again
    // by each window that would still cover it.
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kWindowSectors, sectors_ - lba));
    window_.lba = lba;
    const uint8_t status = ReadInto(lba, n, window_.bytes);
    window_.sectors = status == disk_status::kOk ? n : 0;
    if (status != disk_status::kOk) noWindowBelow_ = lba + n;
    if (!lost_.empty()) return status;
  }
  if (window_.Holds(lba, count)) {
    window_.CopyOut(lba, count, out);
    SetHostError(0);
    return disk_status::kOk;
  }
  const uint8_t status = ReadInto(lba, count, buffer_);
  if (status == disk_status::kOk) std::memcpy(out.data(), buffer_.data(), bytes);
  return status;
}

uint8_t NbdDisk::WriteSectors(uint64_t lba, uint32_t count, std::span<const uint8_t> in) {
  const size_t bytes = size_t{count} * kSectorBytes;
  if (!lost_.empty()) return disk_status::kNotReady;
  // The bytes are copied first: a write that times out may still be sent later.
  buffer_.assign(in.begin(), in.begin() + static_cast<ptrdiff_t>(bytes));
  dirty_ = true;
  const uint8_t status = Await(
      nbd_aio_pwrite(handle_, buffer_.data(), bytes, lba * kSectorBytes, kNoCompletion, 0), true);
  // The window keeps what the disk now holds; after a failure nobody knows what it holds.
  if (status != disk_status::kOk) {
    window_.Drop();
  } else {
    window_.Update(lba, count, in);
  }
  return status;
}

uint8_t NbdDisk::Sync() {
  if (dirty_) {
    dirty_ = false;
    const uint8_t status = !lost_.empty() ? disk_status::kNotReady
                           : flush_       ? Await(nbd_aio_flush(handle_, kNoCompletion, 0), true)
                                          : disk_status::kOk;
    if (status != disk_status::kOk) {
      NoteLostWrite(status, LastHostError() != 0 ? LastHostError() : EIO);
    }
  }
  return LostWrite();
}

std::vector<std::string> NbdDisk::ClosingNotices() const {
  if (lost_.empty()) return {};
  return {uri_ + ": " + lost_};
}

DiskOpenResult OpenNbdDisk(const std::string& uri, bool readOnly,
                           std::chrono::milliseconds timeout) {
  DiskOpenResult result;
  nbd_handle* h = nbd_create();
  if (h == nullptr) {
    result.error = nbd_get_errno() != 0 ? nbd_get_errno() : ENOMEM;
    result.reason = LibnbdError();
    return result;
  }
  auto fail = [&](int fallback) {
    result.error = nbd_get_errno() != 0 ? nbd_get_errno() : fallback;
    result.reason = LibnbdError();
    nbd_close(h);
    return std::move(result);
  };
  nbd_set_uri_allow_transports(h, LIBNBD_ALLOW_TRANSPORT_TCP | LIBNBD_ALLOW_TRANSPORT_UNIX);
  if (nbd_aio_connect_uri(h, uri.c_str()) != 0) return fail(EINVAL);
  if (!Progress(h, Clock::now() + timeout, [&] { return nbd_aio_is_ready(h) == 1; })) {
    if (nbd_aio_is_dead(h) == 1 || nbd_aio_is_closed(h) == 1) return fail(ECONNREFUSED);
    result.error = ETIMEDOUT;
    result.reason = "the NBD server did not answer";
    nbd_close(h);
    return result;
  }
  const int64_t size = nbd_get_size(h);
  if (size < 0) return fail(EIO);
  const bool serverReadOnly = nbd_is_read_only(h) == 1;
  if (serverReadOnly && !readOnly) {
    result.notices.push_back(uri + ": the NBD server serves it read-only: opened read-only");
  }
  // Such a server has no way to be asked to make writes durable: the user is told that
  // "synced" means only what the server does by itself.
  if (!readOnly && !serverReadOnly && nbd_can_flush(h) != 1) {
    result.notices.push_back(uri +
                             ": the NBD server takes no flush: a write is only as durable as "
                             "the server makes it before it answers");
  }
  NotePartSector(result, uri, static_cast<uint64_t>(size));
  result.disk = std::make_unique<NbdDisk>(h, uri, static_cast<uint64_t>(size) / kSectorBytes,
                                          readOnly || serverReadOnly, timeout);
  return result;
}

}  // namespace storage
