// Fuzzes the undo journal's reader and --undo's checks on an in-memory disk. The input is
// either the entries of a journal as they are, or steps that build one from well-formed
// entries (sessions of this disk or of another, records, notes of sector 0, a record of
// another session) and then damage or cut it. Whatever the journal holds: the index stays
// inside the file, an undo that writes nothing leaves every byte of the disk as it was,
// and one that puts everything back leaves exactly the oldest old bytes of every sector.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/undo.h"
#include "storage/disk_memory.h"
#include "storage/fd_io.h"
#include "storage/journal_format.h"

namespace {

constexpr uint64_t kDiskSectors = 32;
const char* const kDiskPath = "/fuzz/disk.img";
const storage::DiskId kDiskId{1, 2, 0};

struct Journal {
  std::vector<uint8_t> bytes = storage::JournalFileHead();
  uint64_t session = 0;
  void Add(const std::vector<uint8_t>& entry) {
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
};

// Four bytes a step: what, and three values.
void Build(Journal& j, const uint8_t* data, size_t size, const std::vector<uint8_t>& sector0) {
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const uint8_t what = data[at], x = data[at + 1], y = data[at + 2], z = data[at + 3];
    const int64_t time = 1700000000 + x;
    switch (what % 8) {
      case 0: {
        storage::JournalSession s;
        s.id = j.session = 1 + x;
        s.time = time;
        const bool other = (y & 1) != 0;
        s.path = other ? "/fuzz/other.img" : kDiskPath;
        s.disk = (y & 2) != 0 ? storage::DiskId{1, 3, 0} : kDiskId;
        s.sectors = (y & 4) != 0 ? kDiskSectors + 1 : kDiskSectors;
        s.sector0Hash = (y & 8) != 0 ? storage::SectorHash(sector0) : (y & 16) != 0 ? z : 0;
        j.Add(storage::SessionEntry(s));
        break;
      }
      case 1:
      case 2: {
        const uint32_t count = 1 + y % 8;
        const std::vector<uint8_t> old(size_t{count} * storage::kSectorBytes, z);
        j.Add(storage::RecordEntry(j.session, time, x % (kDiskSectors + 4), count, old));
        break;
      }
      case 3:
        j.Add(storage::UnreadableEntry(j.session, time, x % kDiskSectors, 1 + y % 4));
        break;
      case 4:
        j.Add(storage::Sector0Entry(
            j.session, time, (y & 1) != 0 ? storage::SectorHash(std::vector<uint8_t>(512, z)) : z));
        break;
      case 5:
        j.Add(storage::RecordEntry(j.session + 1, time, x % kDiskSectors, 1,
                                   std::vector<uint8_t>(storage::kSectorBytes, z)));
        break;
      case 6:
        if (!j.bytes.empty()) j.bytes[(size_t{x} << 8 | y) % j.bytes.size()] ^= z | 1;
        break;
      case 7:
        j.bytes.resize(std::min(j.bytes.size(), size_t{x} << 8 | y));
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0], fill = data[1];
  data += 2;
  size -= 2;

  storage::MemoryDisk disk(kDiskSectors);
  for (size_t i = 0; i < disk.bytes().size(); ++i) {
    disk.bytes()[i] = static_cast<uint8_t>(i / storage::kSectorBytes * fill + i % 7);
  }
  const std::vector<uint8_t> before = disk.bytes();
  const std::vector<uint8_t> sector0(before.begin(), before.begin() + storage::kSectorBytes);

  Journal journal;
  if ((flags & 1) != 0) {
    journal.bytes.insert(journal.bytes.end(), data, data + size);
  } else {
    Build(journal, data, size, sector0);
  }
  const int fd = ::memfd_create("journal", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (storage::WriteFully(fd, journal.bytes.data(), journal.bytes.size(), 0) !=
      journal.bytes.size()) {
    std::abort();
  }

  const storage::JournalIndex index = storage::ReadJournalIndex(fd);
  if (index.validBytes > journal.bytes.size()) std::abort();
  for (const storage::JournalRecord& r : index.records) {
    const uint64_t payload = r.unreadable || r.sector0Note ? 0 : uint64_t{r.count} * 512;
    if (r.session >= index.sessions.size() || r.offset + payload > index.validBytes) std::abort();
  }

  static std::FILE* const null = std::fopen("/dev/null", "w");
  char answer[] = "y\n";
  if ((flags & 8) != 0) answer[0] = 'n';
  std::FILE* in = fmemopen(answer, sizeof answer - 1, "r");
  cli::Options options;
  options.undoJournal = "fuzz.journal";
  options.disks = {"fuzz.img"};
  options.yes = (flags & 2) != 0;
  options.force = (flags & 4) != 0;
  const cli::UndoTarget target{disk, "fuzz.img", kDiskPath, kDiskId};
  const cli::UndoResult result = cli::UndoOnto(fd, index, target, options, in, null, null);
  std::fclose(in);

  if (!index.error.empty() && result != cli::UndoResult::Refused) std::abort();
  switch (result) {
    case cli::UndoResult::Refused:
    case cli::UndoResult::Declined:
    case cli::UndoResult::NothingToDo:
      if (disk.bytes() != before) std::abort();
      break;
    case cli::UndoResult::PutBack: {
      // Newest first: each sector ends as its oldest record had it.
      std::vector<uint8_t> expected = before;
      std::vector<uint8_t> old;
      for (size_t i = index.records.size(); i-- > 0;) {
        const storage::JournalRecord& r = index.records[i];
        if (r.unreadable || r.sector0Note) continue;
        if (!storage::ReadRecordBytes(fd, r, old)) std::abort();
        std::copy(old.begin(), old.end(), expected.begin() + r.lba * storage::kSectorBytes);
      }
      if (disk.bytes() != expected) std::abort();
      break;
    }
    case cli::UndoResult::PartlyPutBack:
      break;
  }
  ::close(fd);
  return 0;
}
