/*
 * Encodes undo journal entries as bytes and reads a whole journal back into a checked index. The
 * entry builders hand an EntryHead and a payload to Entry, which adds the length and checksum;
 * they only return bytes, so writing them is the caller's part. ReadJournalIndex takes the same
 * layout apart in file order, and ReadRecordBytes later fetches one record's old bytes through the
 * offset and checksum the index kept. Both directions checksum a head built by HeadBytes, so a
 * layout change must reach the builders and the reader's offsets together.
 */
#include "storage/journal_format.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>

#include "base/little_endian.h"
#include "storage/disk_device.h"
#include "storage/fd_io.h"

namespace storage {

namespace {

using namespace journal_format;

// Slicing by 8: the journal checks a gigabyte at a time.
struct CrcTables {
  // t[s][i] is what byte i contributes to the checksum once s more zero bytes have followed it.
  std::array<std::array<uint32_t, 256>, 8> t{};
  constexpr CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // One bit at a time, low bit first, with the CRC-32C polynomial in reflected form.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0);
      t[0][i] = c;
    }
    // A separate loop because each step looks up t[0] at an arbitrary index, so that table must be
    // complete first.
    for (uint32_t i = 0; i < 256; ++i) {
      for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};
constexpr CrcTables kCrc;

void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(bytes));
  base::StoreLe(out, at, static_cast<size_t>(bytes), v);
}

uint64_t Get(const uint8_t* p, int bytes) {
  const auto n = static_cast<size_t>(bytes);
  return base::LoadLe({p, n}, 0, n);
}

// The crc is left out since it covers these fields. RecordEntry, UnreadableEntry and
// ReadRecordBytes initialise by position, so the order of the members matters.
struct EntryHead {
  uint32_t kind = 0;
  uint32_t sectors = 0;
  uint64_t session = 0;
  uint64_t lba = 0;
  int64_t time = 0;
  uint32_t payloadBytes = 0;
};

// 4 + 4 + 8 + 8 + 8 + 4 + 4 = 40 bytes, kEntryHeadBytes; ReadJournalIndex reads the fields back at
// offsets 0, 4, 8, 16, 24, 32 and 36.
std::vector<uint8_t> HeadBytes(const EntryHead& h, uint32_t crc) {
  std::vector<uint8_t> out;
  out.reserve(kEntryHeadBytes);
  Put(out, h.kind, 4);
  Put(out, h.sectors, 4);
  Put(out, h.session, 8);
  Put(out, h.lba, 8);
  Put(out, static_cast<uint64_t>(h.time), 8);
  Put(out, h.payloadBytes, 4);
  Put(out, crc, 4);
  return out;
}

// Chains two calls, which gives the checksum of head and payload laid end to end without joining
// them in memory.
uint32_t EntryCrc(const EntryHead& h, std::span<const uint8_t> payload) {
  return Crc32c(payload, Crc32c(HeadBytes(h, 0)));
}

// Sets payloadBytes from the payload itself before the checksum is taken, so whatever the caller
// left there does not count.
std::vector<uint8_t> Entry(EntryHead h, std::span<const uint8_t> payload) {
  h.payloadBytes = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> e = HeadBytes(h, EntryCrc(h, payload));
  e.insert(e.end(), payload.begin(), payload.end());
  return e;
}

}  // namespace

// crc is the result for the bytes before these, or 0 at the start: the inversion here undoes the
// one at the return, so a run may be checked in pieces.
uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc) {
  uint32_t c = ~crc;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = c ^ static_cast<uint32_t>(Get(p, 4));
    const uint32_t hi = static_cast<uint32_t>(Get(p + 4, 4));
    // The first of the eight bytes has seven after it and so uses t[7], the last uses t[0]. Only
    // the first four bytes mix with the running value, which is 32 bits wide.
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

// Five 8-byte fields make the 40 of kSessionFieldBytes. The path has no length of its own: the
// reader takes the rest of the payload, and refuses one above kMaxPathBytes.
std::vector<uint8_t> SessionEntry(const JournalSession& session) {
  std::vector<uint8_t> payload;
  Put(payload, session.sectors, 8);
  Put(payload, session.sector0Hash, 8);
  Put(payload, session.disk.fileDevice, 8);
  Put(payload, session.disk.fileInode, 8);
  Put(payload, session.disk.blockDevice, 8);
  payload.insert(payload.end(), session.path.begin(), session.path.end());
  return Entry({.kind = kSession, .session = session.id, .time = session.time}, payload);
}

// The reader accepts only 1 to kMaxRecordSectors sectors with exactly that many sectors of
// oldBytes, so a longer run has to be split by the caller.
std::vector<uint8_t> RecordEntry(uint64_t session, int64_t time, uint64_t lba, uint32_t sectors,
                                 std::span<const uint8_t> oldBytes) {
  return Entry({kRecord, sectors, session, lba, time, 0}, oldBytes);
}

std::vector<uint8_t> UnreadableEntry(uint64_t session, int64_t time, uint64_t lba,
                                     uint32_t sectors) {
  return Entry({kUnreadable, sectors, session, lba, time, 0}, {});
}

std::vector<uint8_t> Sector0Entry(uint64_t session, int64_t time, uint64_t newSector0Hash) {
  std::vector<uint8_t> payload;
  Put(payload, newSector0Hash, 8);
  return Entry({.kind = kSector0, .session = session, .time = time}, payload);
}

uint64_t NewSessionId() {
  uint64_t id = 0;
  // Ids only need to differ between runs: should the kernel have no random bytes for us,
  // the time and the process make one.
  if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id) || id == 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    id = (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(::getpid()) << 20) ^ 1;
  }
  return id;
}

DiskId IdentifyDisk(const std::string& path) {
  struct stat st {};
  // A URI is never looked up as a file name; it gets the same all-zero id as a path that stat
  // fails on.
  if (path.find("://") != std::string::npos || ::stat(path.c_str(), &st) != 0) return {};
  // A device node's inode is made anew at every boot; the device number it stands for is not.
  if (S_ISBLK(st.st_mode)) return {.blockDevice = static_cast<uint64_t>(st.st_rdev)};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
}

std::string DiskIdText(const DiskId& id) {
  const auto device = [](uint64_t d) {
    return std::to_string(major(static_cast<dev_t>(d))) + ":" +
           std::to_string(minor(static_cast<dev_t>(d)));
  };
  if (id.blockDevice != 0) return "block device " + device(id.blockDevice);
  if (id.fileInode != 0) {
    return "file " + std::to_string(id.fileInode) + " on device " + device(id.fileDevice);
  }
  return "no host file";
}

// Stops at the first entry it cannot accept and keeps those before it, so sessions and records can
// be filled even when error is set. A file cut inside an entry sets incompleteTail instead of
// error. A journal of just the file head gives an empty index and no error.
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
  if (const uint64_t version = Get(fileHead + 8, 4); version != kVersion) {
    index.error =
        version < kVersion
            ? "an undo journal of an older hdsector (format " + std::to_string(version) +
                  "), which this one does not read"
            : "an undo journal of a newer hdsector (format " + std::to_string(version) + ")";
    return index;
  }
  uint64_t at = kFileHeadBytes;
  index.validBytes = at;
  std::vector<uint8_t> payload;
  while (at < size) {
    // Captures at by reference, so the message names the start of the entry being read.
    auto bad = [&](const std::string& what) {
      index.error = what + " at byte " + std::to_string(at);
      return index;
    };
    uint8_t raw[kEntryHeadBytes];
    if (size - at < kEntryHeadBytes) {
      index.incompleteTail = true;
      return index;
    }
    if (ReadFully(fd, raw, sizeof raw, at) != sizeof raw) return bad("a read error");
    EntryHead h;
    h.kind = static_cast<uint32_t>(Get(raw, 4));
    h.sectors = static_cast<uint32_t>(Get(raw + 4, 4));
    h.session = Get(raw + 8, 8);
    h.lba = Get(raw + 16, 8);
    h.time = static_cast<int64_t>(Get(raw + 24, 8));
    h.payloadBytes = static_cast<uint32_t>(Get(raw + 32, 4));
    const uint32_t crc = static_cast<uint32_t>(Get(raw + 36, 4));
    // Checked before the checksum because payloadBytes sizes the buffer below: a damaged length is
    // refused here rather than allocated. The largest record is 65536 sectors of 512 bytes, 32
    // MiB.
    bool fits = false;
    switch (h.kind) {
      case kSession:
        // The lower bound comes first, as the unsigned subtraction after it would wrap for a
        // shorter payload.
        fits = h.sectors == 0 && h.lba == 0 && h.payloadBytes >= kSessionFieldBytes &&
               h.payloadBytes - kSessionFieldBytes <= kMaxPathBytes;
        break;
      case kRecord:
        fits = h.sectors != 0 && h.sectors <= kMaxRecordSectors &&
               h.payloadBytes == uint64_t{h.sectors} * kSectorBytes;
        break;
      case kUnreadable:
        fits = h.sectors != 0 && h.payloadBytes == 0;
        break;
      case kSector0:
        fits = h.sectors == 0 && h.lba == 0 && h.payloadBytes == 8;
        break;
      default:
        break;
    }
    if (!fits)
      return bad(h.kind == kRecord || h.kind == kUnreadable ? "a damaged record"
                                                            : "a damaged entry");
    // Subtracting from size cannot wrap, since the head was found to fit. In a 100-byte file the
    // first entry starts at 16 and leaves 44 bytes for its payload; a one-sector record needs 512,
    // so the tail is incomplete and validBytes stays 16.
    if (size - at - kEntryHeadBytes < h.payloadBytes) {
      index.incompleteTail = true;
      return index;
    }
    payload.resize(h.payloadBytes);
    if (ReadFully(fd, payload.data(), payload.size(), at + kEntryHeadBytes) != payload.size()) {
      return bad("a read error");
    }
    if (EntryCrc(h, payload) != crc) {
      return bad(h.kind == kSession ? "an entry that fails its checksum"
                                    : "a record that fails its checksum");
    }
    if (h.kind == kSession) {
      for (const JournalSession& s : index.sessions) {
        if (s.id == h.session) return bad("a second session of one id");
      }
      JournalSession s;
      s.id = h.session;
      s.time = h.time;
      s.sectors = Get(payload.data(), 8);
      s.sector0Hash = Get(payload.data() + 8, 8);
      s.disk = {Get(payload.data() + 16, 8), Get(payload.data() + 24, 8),
                Get(payload.data() + 32, 8)};
      s.path.assign(payload.begin() + kSessionFieldBytes, payload.end());
      index.sessions.push_back(std::move(s));
    } else {
      if (index.sessions.empty()) return bad("a record before any session");
      // A record is its own session's: one copied in from another run is no part of this one.
      if (h.session != index.sessions.back().id) return bad("a record of another session");
      JournalRecord r;
      r.lba = h.lba;
      r.count = h.sectors;
      r.time = h.time;
      r.unreadable = h.kind == kUnreadable;
      r.sector0Note = h.kind == kSector0;
      r.newSector0Hash = r.sector0Note ? Get(payload.data(), 8) : 0;
      r.offset = at + kEntryHeadBytes;
      r.crc = crc;
      r.session = index.sessions.size() - 1;
      r.sessionId = h.session;
      // Runs go upward from lba, so only one starting at 0 includes sector 0, as its first bytes.
      if (h.kind == kRecord && h.lba == 0) {
        r.holdsSector0 = true;
        r.sector0.assign(payload.begin(), payload.begin() + kSectorBytes);
      }
      index.records.push_back(std::move(r));
    }
    at += kEntryHeadBytes + h.payloadBytes;
    // Moves on only after the entry passed all checks, so validBytes never takes in a refused or
    // partial one.
    index.validBytes = at;
  }
  return index;
}

// Rebuilds the head from the index and compares with the checksum kept there, so a record changed
// in the file since indexing gives false. After a false return, bytes may already be resized or
// overwritten and must not be used.
bool ReadRecordBytes(int fd, const JournalRecord& record, std::vector<uint8_t>& bytes) {
  if (record.unreadable || record.sector0Note) return false;
  bytes.resize(size_t{record.count} * kSectorBytes);
  if (ReadFully(fd, bytes.data(), bytes.size(), record.offset) != bytes.size()) return false;
  const EntryHead h{kRecord,    record.count, record.sessionId,
                    record.lba, record.time,  static_cast<uint32_t>(bytes.size())};
  return EntryCrc(h, bytes) == record.crc;
}

}  // namespace storage
