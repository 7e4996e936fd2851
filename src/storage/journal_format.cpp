#include "storage/journal_format.h"

#include <sys/stat.h>

#include <array>
#include <cstring>

#include "storage/disk_device.h"
#include "storage/fd_io.h"

namespace storage {

namespace {

using namespace journal_format;

// Slicing by 8: the journal checks a gigabyte at a time.
struct CrcTables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  constexpr CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0);
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};
constexpr CrcTables kCrc;

void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

std::vector<uint8_t> Head(uint32_t kind, uint32_t n, uint64_t a, uint64_t b, uint64_t c,
                          uint32_t crc) {
  std::vector<uint8_t> h;
  h.reserve(kEntryHeadBytes);
  Put(h, kind, 4);
  Put(h, n, 4);
  Put(h, a, 8);
  Put(h, b, 8);
  Put(h, c, 8);
  Put(h, crc, 4);
  Put(h, 0, 4);
  return h;
}

uint32_t EntryCrc(uint32_t kind, uint32_t n, uint64_t a, uint64_t b, uint64_t c,
                  std::span<const uint8_t> payload) {
  return Crc32c(payload, Crc32c(Head(kind, n, a, b, c, 0)));
}

}  // namespace

uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc) {
  uint32_t c = ~crc;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = c ^ static_cast<uint32_t>(Get(p, 4));
    const uint32_t hi = static_cast<uint32_t>(Get(p + 4, 4));
    c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
        kCrc.t[4][lo >> 24] ^ kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^
        kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kCrc.t[0][(c ^ *p) & 0xFF];
  return ~c;
}

uint64_t SectorHash(std::span<const uint8_t> sector) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : sector) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

std::vector<uint8_t> JournalFileHead() {
  std::vector<uint8_t> h(kMagic, kMagic + sizeof kMagic);
  Put(h, kVersion, 4);
  Put(h, 0, 4);
  return h;
}

std::vector<uint8_t> JournalEntry(uint32_t kind, uint32_t n, uint64_t a, uint64_t b, uint64_t c,
                                  std::span<const uint8_t> payload) {
  std::vector<uint8_t> e = Head(kind, n, a, b, c, EntryCrc(kind, n, a, b, c, payload));
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}

JournalIndex ReadJournalIndex(int fd) {
  JournalIndex index;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    index.error = "cannot read the journal";
    return index;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t fileHead[kFileHeadBytes];
  if (ReadFully(fd, fileHead, sizeof fileHead, 0) != sizeof fileHead ||
      std::memcmp(fileHead, kMagic, sizeof kMagic) != 0) {
    index.error = "not an undo journal";
    return index;
  }
  if (Get(fileHead + 8, 4) != kVersion) {
    index.error = "an undo journal of another version";
    return index;
  }
  uint64_t at = kFileHeadBytes;
  index.validBytes = at;
  std::vector<uint8_t> payload;
  while (at < size) {
    auto bad = [&](const std::string& what) {
      index.error = what + " at byte " + std::to_string(at);
      return index;
    };
    uint8_t h[kEntryHeadBytes];
    if (size - at < kEntryHeadBytes) {
      index.incompleteTail = true;
      return index;
    }
    if (ReadFully(fd, h, sizeof h, at) != sizeof h) return bad("a read error");
    const uint32_t kind = static_cast<uint32_t>(Get(h, 4));
    const uint32_t n = static_cast<uint32_t>(Get(h + 4, 4));
    const uint64_t a = Get(h + 8, 8), b = Get(h + 16, 8), c = Get(h + 24, 8);
    const uint32_t crc = static_cast<uint32_t>(Get(h + 32, 4));
    uint64_t payloadBytes = 0;
    if (kind == kSession) {
      if (n > kMaxPathBytes) return bad("a damaged entry");
      payloadBytes = n;
    } else if (kind == kRecord) {
      if (n == 0 || n > kMaxRecordSectors) return bad("a damaged record");
      payloadBytes = uint64_t{n} * kSectorBytes;
    } else if (kind == kUnreadable) {
      if (n == 0) return bad("a damaged record");
    } else if (kind == kSector0) {
      if (n != 0) return bad("a damaged entry");
    } else {
      return bad("a damaged entry");
    }
    if (size - at - kEntryHeadBytes < payloadBytes) {
      index.incompleteTail = true;
      return index;
    }
    payload.resize(payloadBytes);
    if (ReadFully(fd, payload.data(), payload.size(), at + kEntryHeadBytes) != payload.size()) {
      return bad("a read error");
    }
    if (EntryCrc(kind, n, a, b, c, payload) != crc) {
      return bad(kind == kSession ? "an entry that fails its checksum"
                                  : "a record that fails its checksum");
    }
    if (kind == kSession) {
      index.sessions.push_back(
          {std::string(payload.begin(), payload.end()), a, b, static_cast<int64_t>(c)});
    } else {
      if (index.sessions.empty()) return bad("a record before any session");
      JournalRecord r;
      r.lba = a;
      r.count = n;
      r.unreadable = kind == kUnreadable;
      r.sector0Note = kind == kSector0;
      r.newSector0Hash = r.sector0Note ? a : 0;
      r.offset = at + kEntryHeadBytes;
      r.crc = crc;
      r.session = index.sessions.size() - 1;
      if (kind == kRecord && a == 0) {
        r.holdsSector0 = true;
        r.sector0.assign(payload.begin(), payload.begin() + kSectorBytes);
      }
      index.records.push_back(std::move(r));
    }
    at += kEntryHeadBytes + payloadBytes;
    index.validBytes = at;
  }
  return index;
}

bool ReadRecordBytes(int fd, const JournalRecord& record, std::vector<uint8_t>& bytes) {
  if (record.unreadable) return false;
  bytes.resize(size_t{record.count} * kSectorBytes);
  if (ReadFully(fd, bytes.data(), bytes.size(), record.offset) != bytes.size()) return false;
  return EntryCrc(kRecord, record.count, record.lba, 0, 0, bytes) == record.crc;
}

}  // namespace storage
