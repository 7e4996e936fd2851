#pragma once
// The undo journal's file: the old bytes of every run of sectors that was about to be
// overwritten, newest last, each entry with its own checksum.
//
// File: "HDSJRNL\n", u32 version 2, u32 0. Then entries, little-endian, each a 40-byte
// head followed by its payload:
//   u32 kind, u32 sectors, u64 session, u64 lba, i64 time, u32 payload bytes,
//   u32 crc32c (of the head with crc 0, and the payload)
// session is the id of the run that wrote the entry (a session entry's own), so that an
// entry copied in from another journal or run fails the check; time is when the entry was
// written (unix seconds).
//   session    payload: u64 disk sectors, u64 hash of sector 0, u64 file device, u64 file
//              inode, u64 block device number, then the disk's path (or URI). One per
//              program run, before its first record.
//   record     sectors from lba; payload: sectors x 512 old bytes.
//   unreadable sectors from lba that could not be read before they were overwritten; no
//              payload, there is nothing to put back.
//   sector 0   payload: u64 hash of the bytes about to be written to sector 0. With the
//              sessions' hashes it lets --undo tell whether the journal is this disk's.
// Version 1 journals (whose entries carried no session) are not read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace storage {

namespace journal_format {
inline constexpr char kMagic[8] = {'H', 'D', 'S', 'J', 'R', 'N', 'L', '\n'};
inline constexpr uint32_t kVersion = 2;
inline constexpr size_t kFileHeadBytes = 16;
inline constexpr size_t kEntryHeadBytes = 40;
inline constexpr size_t kSessionFieldBytes = 40;     // the session payload before the path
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

// What the host knows a disk by besides its path: an image file's device and inode, a
// block device's number. All 0 for a disk served over NBD (its URI names it).
struct DiskId {
  uint64_t fileDevice = 0;
  uint64_t fileInode = 0;
  uint64_t blockDevice = 0;
  bool operator==(const DiskId&) const = default;
};

// The ids of the disk at path (an absolute path or a URI); all 0 when it cannot be looked at.
DiskId IdentifyDisk(const std::string& path);
std::string DiskIdText(const DiskId& id);

struct JournalSession {
  uint64_t id = 0;
  int64_t time = 0;
  std::string path;
  uint64_t sectors = 0;
  uint64_t sector0Hash = 0;  // 0: sector 0 could not be read
  DiskId disk;
};

std::vector<uint8_t> JournalFileHead();
// Each entry with its head and checksum.
std::vector<uint8_t> SessionEntry(const JournalSession& session);
std::vector<uint8_t> RecordEntry(uint64_t session, int64_t time, uint64_t lba, uint32_t sectors,
                                 std::span<const uint8_t> oldBytes);
std::vector<uint8_t> UnreadableEntry(uint64_t session, int64_t time, uint64_t lba,
                                     uint32_t sectors);
std::vector<uint8_t> Sector0Entry(uint64_t session, int64_t time, uint64_t newSector0Hash);

// A session id no other run is likely to have drawn.
uint64_t NewSessionId();

// One record as the index keeps it: where its old bytes are in the file, not the bytes.
struct JournalRecord {
  uint64_t lba = 0;
  uint32_t count = 0;
  int64_t time = 0;
  bool unreadable = false;
  uint64_t offset = 0;  // of the payload in the file
  uint32_t crc = 0;
  size_t session = 0;  // index into JournalIndex::sessions
  uint64_t sessionId = 0;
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
  // The file ends inside an entry: either the program stopped while appending it, before
  // the journal was synced and so before its write, or the file was cut short since.
  bool incompleteTail = false;
  uint64_t validBytes = 0;  // the file up to the end of the last whole entry
};

// Reads and checks every entry of the journal open on fd.
JournalIndex ReadJournalIndex(int fd);

// The old bytes of one record, read again and checked against its checksum.
bool ReadRecordBytes(int fd, const JournalRecord& record, std::vector<uint8_t>& bytes);

}  // namespace storage
