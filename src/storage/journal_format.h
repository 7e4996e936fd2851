#pragma once
// The undo journal's file: the old bytes of every run of sectors that was about to be
// overwritten, newest last, each entry with its own checksum.
//
// File: "HDSJRNL\n", u32 version 1, u32 0. Then entries, little-endian, each a 40-byte
// head followed by its payload:
//   u32 kind, u32 n, u64 a, u64 b, u64 c, u32 crc32c (of head with crc 0, and payload), u32 0
//   session    n = path bytes, a = disk sectors, b = hash of sector 0, c = unix time;
//              payload: the disk's path. One per program run, before its first record.
//   record     n = sectors, a = LBA; payload: n x 512 old bytes.
//   unreadable n = sectors, a = LBA; no payload: sectors that could not be read before
//              they were overwritten, so there is nothing to put back.
//   sector 0   a = hash of the bytes about to be written to sector 0; no payload. With
//              the sessions' hashes it lets --undo tell whether the journal is this disk's.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace storage {

namespace journal_format {
inline constexpr char kMagic[8] = {'H', 'D', 'S', 'J', 'R', 'N', 'L', '\n'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kFileHeadBytes = 16;
inline constexpr size_t kEntryHeadBytes = 40;
inline constexpr uint32_t kSession = 0x53534553;     // "SESS"
inline constexpr uint32_t kRecord = 0x44434552;      // "RECD"
inline constexpr uint32_t kUnreadable = 0x44524E55;  // "UNRD"
inline constexpr uint32_t kSector0 = 0x3057454E;     // "NEW0"
inline constexpr uint32_t kMaxPathBytes = 4096;
inline constexpr uint32_t kMaxRecordSectors = 1u << 16;
}  // namespace journal_format

uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc = 0);
// Identifies a disk's sector 0 (FNV-1a, 64 bits); not a protection against forgery.
uint64_t SectorHash(std::span<const uint8_t> sector);

std::vector<uint8_t> JournalFileHead();
// The head and payload of one entry, its checksum filled in.
std::vector<uint8_t> JournalEntry(uint32_t kind, uint32_t n, uint64_t a, uint64_t b, uint64_t c,
                                  std::span<const uint8_t> payload);

struct JournalSession {
  std::string path;
  uint64_t sectors = 0;
  uint64_t sector0Hash = 0;
  int64_t time = 0;
};

// One record as the index keeps it: where its old bytes are in the file, not the bytes.
struct JournalRecord {
  uint64_t lba = 0;
  uint32_t count = 0;
  bool unreadable = false;
  uint64_t offset = 0;  // of the payload in the file
  uint32_t crc = 0;
  size_t session = 0;  // index into JournalIndex::sessions
  bool holdsSector0 = false;
  std::vector<uint8_t> sector0;  // the old bytes of sector 0 when the record holds them
  // Not a record but a note that sector 0 was about to become bytes of this hash.
  bool sector0Note = false;
  uint64_t newSector0Hash = 0;
};

struct JournalIndex {
  std::vector<JournalSession> sessions;
  std::vector<JournalRecord> records;  // oldest first, with the notes of sector 0
  std::string error;                   // empty when every entry was whole and checked
  // An entry cut short at the end: the program stopped while appending it, before the
  // journal was synced, so its write never went ahead.
  bool incompleteTail = false;
  uint64_t validBytes = 0;  // the file up to the end of the last whole entry
};

// Reads and checks every entry of the journal open on fd.
JournalIndex ReadJournalIndex(int fd);

// The old bytes of one record, read again and checked against its checksum.
bool ReadRecordBytes(int fd, const JournalRecord& record, std::vector<uint8_t>& bytes);

}  // namespace storage
