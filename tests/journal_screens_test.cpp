// The undo journal under the screens: a save in the sector viewer, a copy over an
// overlapping run and a restore are undone byte for byte; a run past the journal's limit
// asks first, and a write the journal cannot take is refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/transfers/transfers.h"
#include "app/viewer/viewer.h"
#include "cli/command_line.h"
#include "cli/undo.h"
#include "disk_fixture.h"
#include "storage/disk_image.h"
#include "storage/disk_journal.h"
#include "storage/journal_format.h"
#include "txtmode/screen.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;

// Reduces an image to one number, so a failed before-and-after comparison prints two values and
// not a megabyte of bytes.
uint32_t Sum(const std::string& bytes) {
  return storage::Crc32c({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

class JournalScreensTest : public testing_support::MachineTest {
 protected:
  // The image file is made here, but the journals path is only named. That lets a test put a plain
  // file there before the disk needs the directory.
  JournalScreensTest() : image(dir.File("disk.img")), journals(dir.File("journals")) {
    WriteFile(image, SectorsBytes(0, 2048));
  }
  // The machine owns the disk; the returned reference is good only while the disk stays attached.
  storage::JournalDisk& AttachImage(uint64_t limit = storage::kDefaultJournalLimit) {
    auto disk =
        std::make_unique<storage::JournalDisk>(storage::OpenImageFile(image, false).disk, image,
                                               storage::JournalSettings{journals, limit});
    storage::JournalDisk& d = *disk;
    machine.AttachDisk(std::move(disk));
    machine.dosDrives().driveC = dir.path().string();
    txtmode::ToolkitInit();
    return d;
  }
  // Runs the command-line undo on the same image with the confirmation already given, and returns
  // its status, 0 for success. The journal should be closed first, as the callers do.
  int Undo(const std::string& journal) {
    cli::Options o;
    o.undoJournal = journal;
    o.disks = {image};
    o.yes = true;
    // Opened for both reading and writing, because the one stream serves as input and as both
    // outputs.
    std::FILE* null = std::fopen("/dev/null", "r+");
    const int status = cli::RunUndo(o, null, null, null);
    std::fclose(null);
    return status;
  }
  // Types into the viewer's first byte and saves with a yes.
  void EditAndSave(const std::string& hex) { host.Type(hex).Click(22, 74).Click(11, 35); }

  // Must stay declared before the two paths: members are initialised in this order, and both paths
  // are built from it.
  ScratchDir dir;
  std::string image;
  std::string journals;
};

TEST_F(JournalScreensTest, ViewerSaveIsUndoneByteForByte) {
  storage::JournalDisk& disk = AttachImage();
  const uint32_t before = Sum(ReadFile(image));
  // Queued before the viewer runs, which then takes the keys and clicks as its input.
  EditAndSave("A5");
  Run([] {
    double sector = 0;
    app::SectorViewer(sector);
  });
  const std::string written = ReadFile(image);
  EXPECT_NE(Sum(written), before);
  EXPECT_EQ(static_cast<uint8_t>(written[0]), 0xA5);
  ASSERT_FALSE(disk.JournalPath().empty());
  disk.CloseJournal();  // as when the run ends
  EXPECT_EQ(Undo(disk.JournalPath()), 0);
  EXPECT_EQ(Sum(ReadFile(image)), before);
}

TEST_F(JournalScreensTest, ViewerSaveTheJournalCannotTakeIsRefusedWithANotice) {
  // A plain file in the place of the journal directory makes the journal fail even for a
  // privileged user.
  WriteFile(journals, "not a directory");
  AttachImage();
  const std::string before = ReadFile(image);
  std::string notice;
  EditAndSave("FF");
  // The check is queued ahead of the click that closes the notice, so it reads the row while the
  // notice is still up.
  host.Check([&](pc::Machine&) { notice = Text(9, 1, 80); }).Click(11, 38);
  Run([] {
    double sector = 7;
    app::SectorViewer(sector);
  });
  EXPECT_NE(notice.find("No undo journal: sector 7 not written"), std::string::npos) << notice;
  EXPECT_EQ(ReadFile(image), before);
}

TEST_F(JournalScreensTest, OverlappingCopyAndRestoreAreUndoneByteForByte) {
  storage::JournalDisk& disk = AttachImage();
  const uint32_t before = Sum(ReadFile(image));
  // Sectors 100..139 go to 101..140, so source and target share 39 sectors. The result is compared
  // with the original pattern, which a plain upward copy would have overwritten.
  const app::TransferOutcome copy = app::CopySectors(100, 40, 139, 101);
  ASSERT_TRUE(copy.ok) << copy.message;
  const std::string copied = ReadFile(image);
  EXPECT_EQ(copied.substr(101 * 512, 40 * 512), SectorsBytes(100, 40));
  const uint32_t afterCopy = Sum(copied);
  EXPECT_NE(afterCopy, before);
  const std::string journal = disk.JournalPath();
  // The whole run went to the journal before the first chunk, not chunk by chunk.
  const int fd = ::open(journal.c_str(), O_RDONLY);
  const storage::JournalIndex index = storage::ReadJournalIndex(fd);
  ::close(fd);
  // Journaling by chunks would give three records, for 16, 16 and 8 sectors. The one record starts
  // at 101 because the target's old contents are kept, not the source's.
  ASSERT_EQ(index.records.size(), 1u);
  EXPECT_EQ(index.records[0].lba, 101u);
  EXPECT_EQ(index.records[0].count, 40u);

  WriteFile(dir.File("Hdboot.dat"), SectorsBytes(0, 35, 1));
  // Sectors 120..154 overlap the copy's target in 120..140. Undoing the copy first would let the
  // restore's undo put copied data back there, so the order matters for the final sum.
  const app::TransferOutcome restore = app::RestoreSectorsFromFile("C:\\Hdboot.dat", 120);
  ASSERT_TRUE(restore.ok) << restore.message;
  EXPECT_EQ(ReadFile(image).substr(120 * 512, 35 * 512), SectorsBytes(0, 35, 1));

  // Undone newest first: the restore, then the copy under it.
  disk.CloseJournal();
  EXPECT_EQ(Undo(journal), 0);
  EXPECT_EQ(Sum(ReadFile(image)), before);
}

TEST_F(JournalScreensTest, TheDiskBehindTheJournalIsStillKnownAsAHostFile) {
  AttachImage();
  const std::string before = ReadFile(image);
  // The target is given as the image's host path. The save must still recognise the disk's own
  // file through the journal layer wrapped around it.
  const app::TransferOutcome out = app::SaveSectorsToFile(0, 4, 3, image);
  EXPECT_EQ(out.message, "Cannot save into the disk itself");
  EXPECT_EQ(ReadFile(image), before);
}

TEST_F(JournalScreensTest, RunPastTheLimitAsksAndAJournalThatFailsRefuses) {
  struct Case {
    const char* what;
    bool journalIsAFile;
    int answerColumn;  // 0: no question expected
    bool written;
    const char* refusal;
  } cases[] = {
      {"no to going on without undo", false, 43, false, "Nothing written: too big to undo"},
      {"yes to going on without undo", false, 35, true, ""},
      {"a journal that cannot be written", true, 0, false, "No undo journal: nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::BoundMachine m;
    host::headless::HeadlessHost& h = m.host;
    // Clears what the previous case left, whether a directory or a plain file, so each case starts
    // without a journal.
    std::filesystem::remove_all(journals);
    WriteFile(image, SectorsBytes(0, 2048));
    if (c.journalIsAFile) WriteFile(journals, "not a directory");
    // 16 sectors are 8192 bytes, less than the 20480 bytes of the 40-sector run, so the question
    // comes up. The failing journal gets the default limit, so that its refusal comes from the
    // journal and not from the size.
    const uint64_t limit = c.journalIsAFile ? storage::kDefaultJournalLimit : 16 * 512;
    m.AttachDisk(std::make_unique<storage::JournalDisk>(storage::OpenImageFile(image, false).disk,
                                                        image,
                                                        storage::JournalSettings{journals, limit}));
    txtmode::ToolkitInit();
    std::string question;
    if (c.answerColumn != 0) {
      h.Check([&](pc::Machine&) { question = m.Text(9, 1, 80); }).Click(11, c.answerColumn);
    }
    const app::TransferOutcome out = app::CopySectors(0, 40, 39, 500);
    EXPECT_EQ(out.ok, c.written) << out.message;
    EXPECT_EQ(out.message, c.refusal);
    if (c.answerColumn != 0) {
      EXPECT_NE(question.find("Too big to undo. Go on?"), std::string::npos) << question;
    }
    const std::string now = ReadFile(image);
    EXPECT_EQ(now.substr(500 * 512, 40 * 512),
              c.written ? SectorsBytes(0, 40) : SectorsBytes(500, 40));
    // Without undo nothing is journaled.
    EXPECT_FALSE(std::filesystem::is_directory(journals) && !std::filesystem::is_empty(journals));
  }
}

}  // namespace
