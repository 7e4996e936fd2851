// The undo journal: every write through the disk BIOS keeps the old sectors first, an
// announced run is journaled at once, and --undo puts the old bytes back byte for byte,
// refusing a journal that does not belong to the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "cli/command_line.h"
#include "cli/disk_opening.h"
#include "cli/undo.h"
#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "hddll/write_announce.h"
#include "nbdkit_server.h"
#include "storage/disk_fault.h"
#include "storage/disk_image.h"
#include "storage/disk_journal.h"
#include "storage/journal_format.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using hddll::DiskRequest;
using hddll::kReadSectors;
using hddll::kWriteSectors;
namespace status = storage::disk_status;

using testing_support::Contains;
using testing_support::NbdkitServer;

// Takes the length from size(), so zero bytes inside an image are summed like the rest. Tests use
// it to hold the state of a whole image as one number: differing sums prove differing contents.
uint32_t Sum(const std::string& bytes) {
  return storage::Crc32c({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Asks the storage code for the date, so the names the tests build follow the same format as those
// of the journal files.
std::string Today() {
  return storage::JournalDate();
}

// What one undo left behind, filled in by Undo() in this process and by RunProgram() from a child
// process. The status stays -1 where no exit status was obtained, which no expectation of 0 or 1
// can match.
struct UndoOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// --undo JOURNAL DISK in-process, answering the question with answer.
UndoOutcome Undo(const std::string& journal, const std::string& disk, bool yes,
                 const std::string& answer = "", cli::Options options = {}) {
  // options is the caller's set taken by value, so flags such as force pass through while the
  // journal, the disk list and yes are overwritten here.
  options.undoJournal = journal;
  options.disks = {disk};
  options.yes = yes;
  std::string input = answer;
  // The size counts the string's terminating NUL, so the buffer has at least one byte even when
  // answer is empty; fmemopen may refuse a size of zero. input is a copy because fmemopen wants a
  // pointer to writable memory.
  std::FILE* in = fmemopen(input.data(), input.size() + 1, "r");
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  UndoOutcome o;
  o.status = cli::RunUndo(options, in, out, err);
  // The streams are closed before their text is read: open_memstream sets the pointer and the size
  // only on a flush or a close.
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  o.out.assign(outText, outSize);
  o.err.assign(errText, errSize);
  // The buffers of open_memstream belong to the caller and outlive the streams, so they are freed
  // here once copied.
  std::free(outText);
  std::free(errText);
  return o;
}

// Puts a disk with a journal behind the disk BIOS. A test usually calls AttachImage(), changes
// sectors with Write(), lets go of the journal with CloseJournal(), then runs Undo() on
// JournalFile() and compares the image file. Image and journals both lie in dir, so each test
// starts with neither.
class JournalTest : public DiskTest {
 protected:
  // A pattern image of the given size, attached behind a journal in dir/journals.
  storage::JournalDisk& AttachImage(uint32_t sectors,
                                    uint64_t limit = storage::kDefaultJournalLimit,
                                    const storage::FaultPlan* faults = nullptr) {
    // Sets the member that the tests later use both as the file to read and as the disk's name in
    // the journal.
    image = dir.File("disk.img");
    std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(image, sectors);
    // The faults sit below the journal, so they strike writes to the image while the journal's own
    // file is written normally.
    if (faults != nullptr) disk = std::make_unique<storage::FaultDisk>(std::move(disk), *faults);
    return Attach(std::make_unique<storage::JournalDisk>(
        std::move(disk), image, storage::JournalSettings{journals(), limit}));
  }
  // Only forms the path. Nothing is created here, which lets tests check that the directory is
  // missing or put a plain file in its place.
  std::string journals() const { return dir.File("journals"); }
  // The name of the day's first journal for disk.img. A second one on the same day gets "-2"
  // before the extension.
  std::string JournalFile() const { return journals() + "/disk.img-" + Today() + ".journal"; }
  // The journal's records, without the notes of sector 0.
  storage::JournalIndex Index() const {
    // Reads through a descriptor of its own, so the index can also be taken while a run still has
    // the journal open.
    const int fd = ::open(JournalFile().c_str(), O_RDONLY);
    storage::JournalIndex index = storage::ReadJournalIndex(fd);
    if (fd >= 0) ::close(fd);
    // Entries marked as notes of sector 0 are dropped so that counts and positions match the
    // writes a test made. The offsets of the remaining records still refer to the whole file.
    std::erase_if(index.records, [](const storage::JournalRecord& r) { return r.sector0Note; });
    return index;
  }
  // Goes through the BIOS request, as the program's own writes do. bytes must be whole sectors,
  // since the count is the size divided by 512: 1536 bytes make 3 sectors. The count is cast to 16
  // bits, so it must stay at or below 32767.
  uint8_t Write(double lba, const std::string& bytes) {
    hddll::SectorBuffer b = bytes;
    return DiskRequest(kWriteSectors, lba, static_cast<int16_t>(bytes.size() / 512), b);
  }

  ScratchDir dir;
  std::string image;
};

// Sector 5 is written twice to make the order of the undo matter. Its first record holds the
// original bytes and its second holds variant 1. Newest first puts back variant 1 and then the
// original; oldest first would end on variant 1.
TEST_F(JournalTest, SingleWritesAreJournaledAndUndoneNewestFirst) {
  storage::JournalDisk& disk = AttachImage(64);
  const uint32_t before = Sum(ReadFile(image));
  EXPECT_FALSE(std::filesystem::exists(journals()));  // nothing until the first write

  // A viewer's saves: sector 0, the same sector twice, and a run of three.
  ASSERT_EQ(Write(0, SectorBytes(0, 1)), status::kOk);
  ASSERT_EQ(Write(5, SectorBytes(5, 1)), status::kOk);
  ASSERT_EQ(Write(5, SectorBytes(5, 2)), status::kOk);
  ASSERT_EQ(Write(10, SectorsBytes(10, 3, 3)), status::kOk);
  const uint32_t after = Sum(ReadFile(image));
  // Makes sure the writes reached the image, or the comparison after the undo would prove nothing.
  EXPECT_NE(after, before);

  EXPECT_EQ(disk.JournalPath(), JournalFile());
  struct stat st {};
  ASSERT_EQ(::stat(JournalFile().c_str(), &st), 0);
  // The journal holds contents of the disk, so only its owner may read it, and the directory
  // likewise. The mask 0777 drops the file type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(journals().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const storage::JournalIndex index = Index();
  ASSERT_EQ(index.error, "");
  ASSERT_EQ(index.sessions.size(), 1u);
  EXPECT_EQ(index.sessions[0].path, image);
  EXPECT_EQ(index.sessions[0].sectors, 64u);
  // Four writes make four records, and the two to sector 5 are not merged. The run of three stays
  // one record with lba 10 and count 3.
  ASSERT_EQ(index.records.size(), 4u);
  EXPECT_EQ(index.records[3].lba, 10u);
  EXPECT_EQ(index.records[3].count, 3u);

  disk.CloseJournal();  // as when the run ends
  const UndoOutcome undo = Undo(JournalFile(), image, true);
  EXPECT_EQ(undo.status, 0) << undo.err;
  // The range names its last sector inclusively: 10 + 3 - 1 = 12.
  EXPECT_TRUE(Contains(undo.out, "sectors 10-12")) << undo.out;
  // The line end is part of the match, so a longer number beginning with 5 would not pass.
  EXPECT_TRUE(Contains(undo.out, "sector 5\n")) << undo.out;
  EXPECT_LT(undo.out.find("sectors 10-12"), undo.out.find("sector 0\n"));  // newest first
  EXPECT_EQ(Sum(ReadFile(image)), before);
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 64));
}

// The target, sectors 21-60, overlaps the source, sectors 20-59. The old bytes of the target must
// therefore be in the journal before the first chunk lands.
TEST_F(JournalTest, AnnouncedOverlappingCopyIsJournaledAtOnceAndUndone) {
  storage::JournalDisk& disk = AttachImage(200);
  const uint32_t before = Sum(ReadFile(image));
  // A copy of 40 sectors from 20 onto 21, chunk by chunk from the top down, as an
  // overlapping copy runs.
  EXPECT_EQ(hddll::UndoCover(21, 40), hddll::kUndoCovered);
  // The last argument false asks for the run to be journaled; the test of the limit passes true to
  // go without undo.
  ASSERT_EQ(hddll::BeginWrites(21, 40, false), status::kOk);
  ASSERT_EQ(Index().records.size(), 1u);  // the whole run in one record, before any write
  // The chunks have 16, 16 and 8 sectors: 44-59 go to 45-60, 28-43 to 29-44, and 20-27 to 21-28.
  // Going down, each write lands only on source sectors that were already read. Going up, the
  // first write to 21-36 would destroy sectors 21-36 before the second chunk read sector 36.
  for (int chunkEnd = 40; chunkEnd > 0; chunkEnd -= 16) {
    const int16_t n = static_cast<int16_t>(chunkEnd >= 16 ? 16 : chunkEnd);
    hddll::SectorBuffer b;
    ASSERT_EQ(DiskRequest(kReadSectors, 20 + chunkEnd - n, n, b), status::kOk);
    ASSERT_EQ(DiskRequest(kWriteSectors, 21 + chunkEnd - n, n, b), status::kOk);
  }
  hddll::EndWrites();
  EXPECT_EQ(Index().records.size(), 1u);  // no write inside the run was journaled again
  // Sectors 21-60 must hold the pattern of 20-59. A copy that ran over its own source would repeat
  // sectors here.
  EXPECT_EQ(ReadFile(image).substr(21 * 512, 40 * 512), SectorsBytes(20, 40));
  // After the end, writes are journaled one by one again.
  ASSERT_EQ(Write(30, SectorBytes(0, 4)), status::kOk);
  // Sector 30 is now in two records: the run's record has its original bytes and the new one has
  // the copied bytes of sector 29. The undo writes back the newer one first, so the original wins.
  EXPECT_EQ(Index().records.size(), 2u);
  EXPECT_NE(Sum(ReadFile(image)), before);

  disk.CloseJournal();
  const UndoOutcome undo = Undo(JournalFile(), image, true);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Sum(ReadFile(image)), before);
}

// The image refuses the write after the journal has taken the old sector. A whole record for a
// write that failed shows that the journal comes first, and putting it back would merely rewrite
// the bytes already there.
TEST_F(JournalTest, JournalIsCompleteBeforeAWriteThatFails) {
  storage::FaultPlan plan;
  plan.failingWrite = 1;
  AttachImage(32, storage::kDefaultJournalLimit, &plan);
  const std::string before = ReadFile(image);
  EXPECT_EQ(Write(7, SectorBytes(7, 1)), status::kWriteFault);
  EXPECT_EQ(ReadFile(image), before);
  const storage::JournalIndex index = Index();
  ASSERT_EQ(index.error, "");
  EXPECT_FALSE(index.incompleteTail);
  ASSERT_EQ(index.records.size(), 1u);
  EXPECT_EQ(index.records[0].lba, 7u);
  const int fd = ::open(JournalFile().c_str(), O_RDONLY);
  std::vector<uint8_t> old;
  // The index holds only the place and extent of a record; its old bytes are read from the file
  // separately.
  EXPECT_TRUE(storage::ReadRecordBytes(fd, index.records[0], old));
  ::close(fd);
  EXPECT_EQ(std::string(old.begin(), old.end()), SectorBytes(7));
}

TEST_F(JournalTest, WriteIsRefusedWhenTheJournalCannotTakeTheOldSectors) {
  // Placed before the disk is attached, so the journal directory can't be made when the first
  // write needs it. A plain file in the way stops this whatever rights the test runs with.
  WriteFile(journals(), "a file where the directory should be");
  storage::JournalDisk& disk = AttachImage(16);
  const std::string before = ReadFile(image);
  // Both ways to the journal must report its failure: the single write, and the announcement of a
  // run before any of its writes. The image stays as it was in either case.
  EXPECT_EQ(Write(1, SectorBytes(1, 1)), status::kJournalFailed);
  EXPECT_EQ(hddll::BeginWrites(0, 16, false), status::kJournalFailed);
  EXPECT_EQ(ReadFile(image), before);
  EXPECT_TRUE(Contains(disk.Failure(), journals())) << disk.Failure();
}

TEST_F(JournalTest, CoverFollowsTheLimitAndWithoutUndoNothingIsJournaled) {
  // The limit is 16 * 512 = 8192 bytes of old sectors. A run of 16 sectors just fits, while 17
  // sectors need 8704 bytes and are too large.
  AttachImage(64, 16 * 512);
  EXPECT_EQ(hddll::UndoCover(0, 16), hddll::kUndoCovered);
  EXPECT_EQ(hddll::UndoCover(0, 17), hddll::kUndoTooLarge);
  // Sectors 60-64 would be needed, but the last sector of a 64-sector disk is 63.
  EXPECT_EQ(hddll::UndoCover(60, 5), hddll::kUndoNone);  // past the end: nothing to cover
  // With true the run goes ahead without undo, though its 32 sectors exceed the limit. Each write
  // of 16 sectors would fit on its own, so the missing journal shows that the announcement
  // switches off journaling for the writes inside it too.
  ASSERT_EQ(hddll::BeginWrites(0, 32, true), status::kOk);
  ASSERT_EQ(Write(0, SectorsBytes(0, 16, 1)), status::kOk);
  ASSERT_EQ(Write(16, SectorsBytes(16, 16, 1)), status::kOk);
  hddll::EndWrites();
  EXPECT_FALSE(std::filesystem::exists(JournalFile()));
  EXPECT_EQ(ReadFile(image).substr(0, 32 * 512), SectorsBytes(0, 32, 1));
}

// "sparse" is only the identity given to the journal, not a file. The disk has 1048576 sectors,
// which leaves room for the long run without an image file.
TEST_F(JournalTest, ALongRunKeepsTheBusyFramesGoing) {
  Attach(std::make_unique<storage::JournalDisk>(std::make_unique<disk_testing::SparseDisk>(1 << 20),
                                                "sparse", storage::JournalSettings{journals()}));
  uint64_t now = 0;
  // A clock that moves on by 5 with every reading, so the frames depend on how often the code
  // looks at the time and not on the speed of the machine.
  machine.clock().Set([&now] { return now += 5; });
  const uint64_t before = machine.pacer().Frames();
  // 20 * 2048 sectors are 20 MiB of old bytes, all journaled within this one call. More than three
  // frames must be drawn meanwhile, or the screen would seem to hang.
  ASSERT_EQ(hddll::BeginWrites(0, 20 * 2048, false), status::kOk);
  hddll::EndWrites();
  EXPECT_GT(machine.pacer().Frames(), before + 3);
}

// A caller can announce its writes on a disk without a journal just as on others: the announcement
// succeeds, and only UndoCover() tells that there is no undo.
TEST_F(JournalTest, DisksWithoutAJournalAnswerTheAnnouncementsHarmlessly) {
  Attach(disk_testing::PatternDisk(64));
  EXPECT_EQ(hddll::UndoCover(0, 16), hddll::kUndoNone);
  EXPECT_EQ(hddll::BeginWrites(0, 16, false), status::kOk);
  hddll::EndWrites();
}

// Each case changes one thing that the undo checks before it writes. Whatever the reason for the
// refusal, the status is 1 and the disk file keeps its bytes.
TEST_F(JournalTest, UndoRefusesAnotherDiskADamagedOrSplicedJournalAndANo) {
  storage::JournalDisk& run = AttachImage(64);
  ASSERT_EQ(Write(0, SectorBytes(0, 1)), status::kOk);
  ASSERT_EQ(Write(3, SectorBytes(3, 1)), status::kOk);
  ASSERT_EQ(Write(9, SectorBytes(9, 1)), status::kOk);
  run.CloseJournal();
  // The journal and the image are kept here, before the later write below, so the cases start from
  // the state after exactly three writes.
  const std::string journal = ReadFile(JournalFile());
  const uint64_t secondRecord = Index().records[1].offset;
  const std::string written = ReadFile(image);
  // A record of a later run on the same disk, copied in after this run's last one.
  ASSERT_EQ(Write(12, SectorBytes(12, 1)), status::kOk);
  run.CloseJournal();
  const storage::JournalRecord later = Index().records.back();
  // A record's offset lies behind its entry head, so the head's size is taken off to copy the
  // entry from its start. Appended to the first run's journal, the entry is whole in itself but
  // names a session that this journal doesn't have.
  const std::string spliced =
      journal + ReadFile(JournalFile())
                    .substr(later.offset - storage::journal_format::kEntryHeadBytes, 40 + 512);

  struct Case {
    const char* what;
    const char* disk;     // the file the undo is given
    std::string content;  // the disk's bytes
    std::string journal;  // the journal's bytes
    bool yes;
    std::string expected;
  };
  std::string damaged = journal;
  // Flips a single bit 100 bytes into the second record, leaving the file's length and entry heads
  // alone, so only the checksum can tell.
  damaged[secondRecord + 100] ^= 1;
  std::string older = journal;
  older[8] = 1;  // a journal of the first format, whose records name no session
  // The first case gives the undo the right bytes under another path, so the path alone must make
  // it refuse. The spliced record is reported at byte journal.size(), which is where the appended
  // entry starts.
  const Case cases[] = {
      {"another file", "other.img", written, journal, true, "it was written for " + image},
      {"a disk of another size", "disk.img", written + SectorBytes(64), journal, true,
       "a disk of 64 sectors"},
      {"a disk with another sector 0", "disk.img", SectorsBytes(0, 64, 5), journal, true,
       "sector 0"},
      {"a damaged record", "disk.img", written, damaged, true, "fails its checksum"},
      {"a record of another run", "disk.img", written, spliced, true,
       "a record of another session at byte " + std::to_string(journal.size())},
      {"a journal of the first format", "disk.img", written, older, true,
       "an undo journal of an older hdsector (format 1)"},
      {"the answer no", "disk.img", written, journal, false, "Nothing written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most cases name disk.img, which is the image itself, so its path agrees with the journal and
    // the check meant by the case is the one reached.
    const std::string disk = dir.File(c.disk), copy = dir.File("copy.journal");
    WriteFile(disk, c.content);
    WriteFile(copy, c.journal);
    // The answer "n" only counts where yes is false; the other cases must be refused although yes
    // is set.
    const UndoOutcome undo = Undo(copy, disk, c.yes, "n\n");
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(Contains(undo.err + undo.out, c.expected)) << undo.err << undo.out;
    EXPECT_EQ(ReadFile(disk), c.content);
  }

  // The same name on another file (a copy put in its place) is another disk, too.
  const std::string copy = dir.File("copy.journal");
  WriteFile(copy, journal);
  WriteFile(dir.File("new.img"), written);
  // The new file takes over the path with the same size and the same bytes. Only the identity of
  // the file is left to tell the two apart.
  std::filesystem::rename(dir.File("new.img"), image);
  UndoOutcome undo = Undo(copy, image, true);
  EXPECT_EQ(undo.status, 1);
  EXPECT_TRUE(Contains(undo.err, image + " is not the disk it was written for (that was file "))
      << undo.err;
  EXPECT_TRUE(Contains(undo.err, "nothing written (--force puts it back all the same)"))
      << undo.err;
  EXPECT_EQ(ReadFile(image), written);
  // Who knows better says so.
  cli::Options force;
  // With force the mismatch is still reported, but the old bytes are written: sectors 0, 3 and 9
  // go back and the image is the plain pattern again.
  force.force = true;
  undo = Undo(copy, image, true, "", force);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_TRUE(Contains(undo.err, "put back all the same (--force)")) << undo.err;
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 64));
}

// A run can stop halfway through an entry. The piece left behind must not make the journal
// unusable for a later run or for the undo.
TEST_F(JournalTest, CutOffLastEntryIsDroppedAndTheNextRunGoesOn) {
  storage::JournalDisk& first = AttachImage(32);
  ASSERT_EQ(Write(2, SectorBytes(2, 1)), status::kOk);
  ASSERT_EQ(Write(4, SectorBytes(4, 1)), status::kOk);
  first.CloseJournal();
  // As if the program stopped while appending the second record, before its write.
  std::filesystem::resize_file(JournalFile(), std::filesystem::file_size(JournalFile()) - 100);
  {
    // Puts the original bytes of sector 4 back into the image by hand, since the disk write comes
    // after its journal record and so would not have happened.
    const std::string before = ReadFile(image);
    WriteFile(image, before.substr(0, 4 * 512) + SectorBytes(4) + before.substr(5 * 512));
  }
  EXPECT_TRUE(Index().incompleteTail);

  // The next run on the same disk appends after the last whole entry.
  storage::DiskOpenResult opened = storage::OpenImageFile(image, false);
  // This run is used directly instead of being attached to the machine, so its write goes to the
  // JournalDisk without a BIOS request.
  storage::JournalDisk next(std::move(opened.disk), image,
                            {journals(), storage::kDefaultJournalLimit});
  const std::string data = SectorBytes(6, 1);
  ASSERT_EQ(next.Write(6, 1, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}),
            status::kOk);
  const storage::JournalIndex index = Index();
  EXPECT_EQ(index.error, "");
  EXPECT_FALSE(index.incompleteTail);
  // The second run adds a session of its own to the same file. Two records are left, sectors 2 and
  // 6, because the cut one for sector 4 is gone.
  EXPECT_EQ(index.sessions.size(), 2u);
  ASSERT_EQ(index.records.size(), 2u);
  EXPECT_EQ(index.records[1].lba, 6u);
  next.CloseJournal();
  // One undo takes back the records of both sessions, each made on this disk.
  EXPECT_EQ(Undo(JournalFile(), image, true).status, 0);
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 32));
}

// One refusing sector must not cost the others. Sectors 20-23 lie in the middle of a record of 16,
// so that record has to be put back in parts around them.
TEST_F(JournalTest, UndoPutsBackEverySectorThatTakesTheWriteAndNamesTheRest) {
  if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  storage::JournalDisk& run = AttachImage(64);
  const std::string before = ReadFile(image);
  ASSERT_EQ(Write(16, SectorsBytes(16, 16, 1)), status::kOk);
  ASSERT_EQ(Write(40, SectorBytes(40, 1)), status::kOk);
  // Sector 22 is now in two records, both of which meet the refusing range.
  ASSERT_EQ(Write(22, SectorBytes(22, 2)), status::kOk);
  run.CloseJournal();
  const std::string written = ReadFile(image);
  // The image served with sectors 20-23 refusing every change, as failing sectors would.
  NbdkitServer server({"--filter=protect", "file", image, "protect=10240-12287"});
  cli::Options force;
  force.force = true;  // the journal knows the image by its path, not by the server's URI
  const UndoOutcome undo = Undo(JournalFile(), server.Uri(), true, "", force);
  EXPECT_EQ(undo.status, 1);
  EXPECT_TRUE(
      Contains(undo.out, "Put back 14 sectors on " + server.Uri() + "; 4 sectors could not be.\n"))
      << undo.out;
  EXPECT_TRUE(Contains(undo.err, "): sectors 20-23; the journal is kept")) << undo.err;
  std::string expected = before;
  // Everything is back to the original except sectors 20-23, which keep what the run wrote, sector
  // 22 in its second variant.
  expected.replace(20 * 512, 4 * 512, written.substr(20 * 512, 4 * 512));
  EXPECT_EQ(ReadFile(image), expected);
  EXPECT_TRUE(std::filesystem::exists(JournalFile()));  // for another try
}

// The local time text --undo shows for a unix time.
std::string LocalTime(int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The journal is put together by hand because writes of a real run would fall within moments of
// each other. Here the records lie 100 and 3600 seconds after the session's start, so each line
// shows which time it used.
TEST_F(JournalTest, UndoListsEachRecordAtItsOwnTime) {
  image = dir.File("disk.img");
  WriteFile(image, SectorsBytes(0, 16));
  const std::string sector0 = SectorBytes(0);
  // The image must exist by now, as its identity is taken from the file. The hash of sector 0 is
  // left at 0 here and set just below.
  storage::JournalSession session{7, 1600000000, image, 16, 0, storage::IdentifyDisk(image)};
  session.sector0Hash =
      storage::SectorHash({reinterpret_cast<const uint8_t*>(sector0.data()), 512});
  std::vector<uint8_t> journal = storage::JournalFileHead();
  const auto add = [&](const std::vector<uint8_t>& entry) {
    journal.insert(journal.end(), entry.begin(), entry.end());
  };
  // Arbitrary old bytes: the answer is no, so they are listed but not put back.
  const std::vector<uint8_t> old(512, 0xEE);
  // The session comes before its records, which refer to it by the number 7.
  add(storage::SessionEntry(session));
  add(storage::RecordEntry(7, 1600000100, 5, 1, old));
  add(storage::RecordEntry(7, 1600003600, 9, 1, old));
  WriteFile(dir.File("made.journal"), std::string(journal.begin(), journal.end()));
  const UndoOutcome undo = Undo(dir.File("made.journal"), image, false, "n\n");
  // The later record, sector 9, is listed first. The time of the session itself must not appear,
  // or records would be shown at the start of their run.
  EXPECT_TRUE(Contains(undo.out, "  " + LocalTime(1600003600) + "  sector 9\n  " +
                                     LocalTime(1600000100) + "  sector 5\n"))
      << undo.out;
  EXPECT_FALSE(Contains(undo.out, LocalTime(1600000000))) << undo.out;
}

// Here both writes did reach the image and the journal was cut afterwards. The undo can't know
// that from the file, so it may report the early end but must not claim that the write of the cut
// record was never made.
TEST_F(JournalTest, ACutJournalSaysOnlyWhatItShowsAndPutsBackWhatItHolds) {
  storage::JournalDisk& run = AttachImage(32);
  ASSERT_EQ(Write(2, SectorBytes(2, 1)), status::kOk);
  ASSERT_EQ(Write(4, SectorBytes(4, 1)), status::kOk);
  run.CloseJournal();
  const std::string journal = ReadFile(JournalFile());
  const std::vector<storage::JournalRecord> records = Index().records;
  const std::string written = ReadFile(image);
  struct Case {
    const char* what;
    size_t cut;  // the journal's bytes kept
    uint64_t endsAt;
    const char* listed;
    std::string disk;  // afterwards
  };
  const uint64_t head = storage::journal_format::kEntryHeadBytes;
  // The disk expected after the first case: sector 2 is back from its whole record, while sector 4
  // keeps the written bytes because its record is cut.
  std::string second = written;
  second.replace(2 * 512, 512, SectorBytes(2));
  // Each cut falls 100 bytes into a record's contents, but the entry is reported from its head on,
  // hence offset - head. With the first record cut nothing whole is left, and the image stays as
  // written.
  const Case cases[] = {
      {"cut in the second record", records[1].offset + 100, records[1].offset - head, "sector 2\n",
       second},
      {"cut in the first record", records[0].offset + 100, records[0].offset - head,
       "Nothing to put back.", written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case changes the image, so each one starts by writing it anew.
    WriteFile(image, written);
    const std::string copy = dir.File("cut.journal");
    WriteFile(copy, journal.substr(0, c.cut));
    const UndoOutcome undo = Undo(copy, image, true);
    // The status is 1 even when the whole records were put back, because the journal didn't hold
    // everything.
    EXPECT_EQ(undo.status, 1);
    EXPECT_TRUE(Contains(
        undo.out, "the journal ends early, inside the entry at byte " + std::to_string(c.endsAt)))
        << undo.out;
    EXPECT_TRUE(Contains(undo.out, c.listed)) << undo.out;
    EXPECT_FALSE(Contains(undo.out, "sector 4")) << undo.out;
    EXPECT_FALSE(Contains(undo.out + undo.err, "never made")) << undo.out;
    EXPECT_EQ(ReadFile(image), c.disk);
  }
}

// The closing notice offers an undo command, which is only of use when the journal holds old
// sectors. A journal that exists but took no record must not be offered.
TEST_F(JournalTest, TheRunsLastWordsNameOnlyAJournalThatHoldsRecords) {
  storage::JournalDisk& run = AttachImage(16);
  ASSERT_EQ(Write(3, SectorBytes(3, 1)), status::kOk);
  EXPECT_EQ(run.ClosingNotices(),
            std::vector<std::string>{"the old sectors of " + image + " are in the undo journal " +
                                     JournalFile() + "; to put them back: hdsector --undo " +
                                     JournalFile() + " " + image});
  run.CloseJournal();
  // A journal directory with no room left: the journal is made but takes nothing.
  EXPECT_IN_CHILD([&] {
    std::filesystem::create_directories(journals() + "/full");
    // Where the tmpfs can't be mounted, the reason is returned and the rest is left out.
    if (std::string skip = child_process::MountTmpfs(journals() + "/full", "size=4k");
        !skip.empty()) {
      return skip;
    }
    // The filler uses up the 4096 bytes of the file system. A file can still be created in it, but
    // its contents find no room.
    WriteFile(journals() + "/full/filler", std::string(4096, 'x'));
    storage::JournalDisk full(storage::OpenImageFile(image, false).disk, image,
                              storage::JournalSettings{journals() + "/full"});
    const std::string data = SectorBytes(5, 1);
    const uint8_t status =
        full.Write(5, 1, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    std::string notices;
    for (const std::string& n : full.ClosingNotices()) notices += n + "\n";
    // The results are joined, so several failed checks show up together. The write must be
    // refused, and the notices must give the reason without speaking of old sectors.
    return child_process::Check(status == status::kJournalFailed, "the write went ahead") +
           child_process::Check(!Contains(notices, "old sectors"), notices) +
           child_process::Check(
               Contains(notices, "No space left on device; the write was not made"), notices);
  });
}

// Writes one patterned sector straight to the given disk, passing by the BIOS, so a test can drive
// two runs side by side.
uint8_t WriteSector(storage::JournalDisk& disk, uint64_t lba, uint8_t variant) {
  const std::string data = SectorBytes(lba, variant);
  return disk.Write(lba, 1, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

// Two runs adding to one file would mix their sessions. The second finds the first journal held
// and takes the name with "-2".
TEST_F(JournalTest, TwoRunsOnOneDiskAtOnceKeepAJournalEach) {
  storage::JournalDisk& first = AttachImage(32);
  const std::string before = ReadFile(image);
  auto second = std::make_unique<storage::JournalDisk>(storage::OpenImageFile(image, false).disk,
                                                       image, storage::JournalSettings{journals()});
  // Their writes interleaved, as from two terminals.
  ASSERT_EQ(WriteSector(first, 1, 1), status::kOk);
  ASSERT_EQ(WriteSector(*second, 2, 2), status::kOk);
  ASSERT_EQ(WriteSector(first, 3, 1), status::kOk);
  ASSERT_EQ(WriteSector(*second, 4, 2), status::kOk);
  // Both are committed before the journals are looked at, so that a failure to store them shows up
  // here.
  ASSERT_EQ(first.Commit(), status::kOk);
  ASSERT_EQ(second->Commit(), status::kOk);
  EXPECT_EQ(first.JournalPath(), JournalFile());
  const std::string secondJournal = journals() + "/disk.img-" + Today() + "-2.journal";
  EXPECT_EQ(second->JournalPath(), secondJournal);
  first.CloseJournal();
  // Destroying the second disk lets go of its journal, as CloseJournal() does for the first; an
  // undo refuses a journal that a run still holds.
  second.reset();

  // Each journal puts back its own run's sectors, and only those.
  UndoOutcome undo = Undo(JournalFile(), image, true);
  ASSERT_EQ(undo.status, 0) << undo.err;
  // After the first undo sectors 1 and 3 are original again, while 2 and 4 keep the second run's
  // variant until its own journal is undone.
  std::string expected = before;
  expected.replace(2 * 512, 512, SectorBytes(2, 2));
  expected.replace(4 * 512, 512, SectorBytes(4, 2));
  EXPECT_EQ(ReadFile(image), expected);
  undo = Undo(secondJournal, image, true);
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(ReadFile(image), before);
}

// If an undone journal kept its name, a later run would append to it and the next undo would write
// back the old run's records as well.
TEST_F(JournalTest, AnUndoneJournalIsSetAsideAndTheNextRunStartsANewOne) {
  storage::JournalDisk& first = AttachImage(32);
  const std::string before = ReadFile(image);
  ASSERT_EQ(Write(0, SectorBytes(0, 1)), status::kOk);
  ASSERT_EQ(Write(0, SectorBytes(0, 2)), status::kOk);
  ASSERT_EQ(Write(5, SectorBytes(5, 1)), status::kOk);
  first.CloseJournal();
  const std::string undone = journals() + "/disk.img-" + Today() + ".undone";
  UndoOutcome undo = Undo(JournalFile(), image, true);
  ASSERT_EQ(undo.status, 0) << undo.err;
  // The count goes by records and not by distinct sectors: sector 0 twice and sector 5 once make
  // 3.
  EXPECT_TRUE(Contains(
      undo.out, "Put back 3 sectors on " + image + ". The journal is kept as " + undone + ";"))
      << undo.out;
  EXPECT_FALSE(std::filesystem::exists(JournalFile()));
  EXPECT_TRUE(std::filesystem::exists(undone));
  EXPECT_EQ(ReadFile(image), before);

  // A later run the same day writes a new journal, and its undo takes back that run alone.
  storage::JournalDisk later(storage::OpenImageFile(image, false).disk, image,
                             storage::JournalSettings{journals()});
  ASSERT_EQ(WriteSector(later, 0, 3), status::kOk);
  ASSERT_EQ(WriteSector(later, 9, 3), status::kOk);
  ASSERT_EQ(later.Commit(), status::kOk);
  // The first journal's name is free again since that file was renamed, so the later run gets it
  // without a number.
  EXPECT_EQ(later.JournalPath(), JournalFile());
  later.CloseJournal();
  undo = Undo(JournalFile(), image, true);
  ASSERT_EQ(undo.status, 0) << undo.err;
  // The plain .undone name is taken by the first undo, so this one is numbered and neither file
  // replaces the other.
  EXPECT_TRUE(Contains(undo.out, "kept as " + journals() + "/disk.img-" + Today() + "-2.undone;"))
      << undo.out;
  EXPECT_EQ(ReadFile(image), before);
}

// The real program with input on a pipe; its status, standard output and error.
UndoOutcome RunProgram(const std::vector<std::string>& args, const std::string& input) {
  child_process::Launch launch;
  launch.argv = {HDSECTOR_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.in = child_process::Launch::In::Pipe;
  launch.input = input;
  const child_process::Ended ended = child_process::Run(launch);
  // A status only for a program that exited: a crash must not pass for one.
  return {ended.exited ? ended.status : -1, ended.out, ended.err};
}

TEST_F(JournalTest, ProgramAsksOnItsCommandLineAndNeedsNoTerminal) {
  storage::JournalDisk& run = AttachImage(16);
  ASSERT_EQ(Write(2, SectorBytes(2, 1)), status::kOk);
  const std::string written = ReadFile(image);
  // While a run holds the journal, it may still grow: another program refuses it.
  const std::string journal = ReadFile(JournalFile());
  // --yes is given so that the question can't be what stops it: the refusal comes from this test's
  // own process holding the journal.
  const UndoOutcome held = RunProgram({"--undo", JournalFile(), "--yes", image}, "");
  EXPECT_EQ(held.status, 1);
  EXPECT_EQ(held.err, "hdsector: " + JournalFile() +
                          ": a running hdsector holds this journal and may still add to it; undo "
                          "once that program has ended: nothing written\n");
  EXPECT_EQ(ReadFile(image), written);
  EXPECT_EQ(ReadFile(JournalFile()), journal);
  run.CloseJournal();
  // The empty input ends at once, and the end of the input counts as no.
  const UndoOutcome no = RunProgram({"--undo", JournalFile(), image}, "");
  EXPECT_EQ(no.status, 1);
  EXPECT_TRUE(Contains(no.out, "Write the old bytes of 1 sector (1 record) back to " + image +
                                   ", newest first? [y/N] Nothing written."))
      << no.out;
  EXPECT_EQ(ReadFile(image), written);
  const UndoOutcome yes = RunProgram({"--undo", JournalFile(), image}, "yes\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_TRUE(Contains(yes.out, "Put back 1 sector on " + image + ".")) << yes.out;
  EXPECT_EQ(ReadFile(image), SectorsBytes(0, 16));
  const UndoOutcome missing = RunProgram({"--undo", dir.File("none.journal"), image}, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "hdsector: " + dir.File("none.journal") + ": No such file or directory\n");
}

TEST(JournalNames, FileNamesAndDirectories) {
  // The name comes from the last part of the path. An NBD address whose path names nothing falls
  // back to "nbd", and a space or a leading dot becomes "_". The attempt shows only from 2 on.
  const struct {
    std::string identity;
    int attempt;
    std::string name;
  } names[] = {
      {"/srv/images/disk.img", 1, "disk.img-D.journal"},
      {"/dev/sdb", 2, "sdb-D-2.journal"},
      {"nbd+unix:///?socket=/tmp/nbd.sock", 1, "nbd-D.journal"},
      {"nbd://server:10809/backup disk", 1, "backup_disk-D.journal"},
      {"/tmp/.hidden", 1, "_hidden-D.journal"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(storage::JournalFileName(n.identity, "D", n.attempt), n.name) << n.identity;
  }
  EXPECT_EQ(storage::DefaultJournalDirectory("/x/state", "/home/u"), "/x/state/hdsector");
  // A relative state directory is passed over in favour of the one below the home directory. With
  // neither given the result is empty.
  EXPECT_EQ(storage::DefaultJournalDirectory("relative", "/home/u"),
            "/home/u/.local/state/hdsector");
  EXPECT_EQ(storage::DefaultJournalDirectory(nullptr, "/home/u"), "/home/u/.local/state/hdsector");
  EXPECT_EQ(storage::DefaultJournalDirectory(nullptr, nullptr), "");
}

TEST(JournalOptions, CommandLine) {
  // Takes values in both forms, as the next argument and after "=".
  const cli::ParsedCommandLine p =
      cli::ParseCommandLine({"--journal", "j", "--journal-limit=512M", "--undo", "x.journal",
                             "--yes", "--force", "d.img"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.journalDir, "j");
  EXPECT_EQ(p.options.journalLimit, 512ull << 20);
  EXPECT_EQ(p.options.undoJournal, "x.journal");
  EXPECT_TRUE(p.options.yes);
  EXPECT_TRUE(p.options.force);
  EXPECT_EQ(cli::ParseCommandLine({}).options.journalLimit, 1ull << 30);
  EXPECT_TRUE(cli::ParseCommandLine({"--no-journal"}).options.noJournal);
  const struct {
    std::string limit;
    // A plain number is in bytes; the suffixes are binary, so "2G" and "1GiB" count in units of
    // 2^30. Zero is a valid limit.
    uint64_t bytes;
  } limits[] = {{"4096", 4096}, {"2G", 2ull << 30}, {"1GiB", 1ull << 30}, {"0", 0}};
  for (const auto& l : limits) {
    EXPECT_EQ(cli::ParseCommandLine({"--journal-limit", l.limit}).options.journalLimit, l.bytes);
  }
  // Only the first list spells out its type, from which the type of the others follows.
  // 99999999999T would be about 1.1e23 bytes, far more than 64 bits hold. An undo needs exactly
  // one disk, and one it may write to.
  for (std::vector<std::string_view> bad :
       {std::vector<std::string_view>{"--journal-limit", "lots"},
        {"--journal-limit", "-1"},
        {"--journal-limit", "99999999999T"},
        {"--undo", "x.journal"},
        {"--undo", "x.journal", "a.img", "b.img"},
        {"--undo", "x", "--read-only", "a.img"},
        {"--journal="}}) {
    EXPECT_FALSE(cli::ParseCommandLine(bad).ok()) << bad[0] << " " << bad[1];
  }
}

// Needs no attached disk, as each case opens its own through cli::OpenDisks on a fresh machine.
class JournalOpeningTest : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(JournalOpeningTest, WritableDisksGetAJournalReadOnlyOnesNone) {
  const std::string image = dir.File("d.img");
  WriteFile(image, SectorsBytes(0, 8));
  const std::string journals = dir.File("j");
  // Only a disk that is writable and not opened with noJournal gets a journal.
  struct {
    bool readOnly, noJournal, journaled;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    pc::Machine m;
    cli::Options o;
    o.readOnly = c.readOnly;
    o.noJournal = c.noJournal;
    o.journalDir = journals;
    o.disks = {image};
    ASSERT_TRUE(cli::OpenDisks(o, m).ok());
    auto* journal = m.Disk(0)->Journal();
    EXPECT_EQ(journal != nullptr, c.journaled);
    const std::string data = SectorBytes(1, 1);
    // The write matters even without a journal: it shows that noJournal leaves the disk writable,
    // and it would create the directory if a journal were there.
    const uint8_t s = m.Disk(0)->Write(1, 1, {reinterpret_cast<const uint8_t*>(data.data()), 512});
    EXPECT_EQ(s, c.readOnly ? status::kWriteProtected : status::kOk);
    // A read-only disk writes no journal, not even its directory.
    EXPECT_EQ(std::filesystem::exists(journals), c.journaled);
    // Removes what the journaled case left, or the check for the directory in the next case would
    // find it.
    std::filesystem::remove_all(journals);
  }
}

}  // namespace
