/*
 * Runs sector saves, restores and copies against a patterned disk, with a scratch directory as
 * drive C:, and checks the outcome, the message, the host files and the disk bytes. The fixture
 * supplies the disk, a spy that records requests, and the drive mapping; tests that need injected
 * disk faults or a real image file build a machine of their own. Tests that need failing system
 * calls, mounts or another user run in a child process, whose body returns the failures found as
 * text, empty for success. A save works through a temporary file beside its target, so an early
 * failure must keep the old file, while a restore or copy that stops leaves the sectors already
 * written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dos_file.h"
#include "app/transfers/save_dialog.h"
#include "app/transfers/transfers.h"
#include "child_process.h"
#include "storage/disk_fault.h"
#include "transfer_fixture.h"

namespace {

using child_process::Check;
using disk_testing::ReadFile;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using transfer_testing::Request;

// Messages and cases below depend on this size: the last valid sector is 199, and an image placed
// at 195 has room for 5 sectors.
constexpr uint64_t kDiskSectors = 200;
// With drive C: mapped to the scratch directory, this is the same file as Path() without an
// argument; the two defaults must change together.
const std::string kDefaultName = "C:\\Hdboot.dat";

class ImageTransfersTest : public transfer_testing::TransferTest {
 protected:
  void SetUp() override {
    AttachPatternDisk(kDiskSectors);
    machine.dosDrives().driveC = dir.path().string();
  }
  std::string Path(const std::string& name = "Hdboot.dat") const { return dir.File(name); }
  // The names in the directory, to see that no temporary file is left.
  std::vector<std::string> Names(const std::filesystem::path& at) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(at)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted before they are compared. The
    // order is by byte: "Hdboot.dat" comes before "adir".
    std::sort(names.begin(), names.end());
    return names;
  }
  // Compares the whole disk with a freshly made pattern. It looks at the fixture's disk only, so
  // it says nothing about a disk attached to a test's own machine.
  bool DiskUntouched() const { return memory_->bytes() == disk_testing::DiskBytes(kDiskSectors); }
  // The text builds up during a test: a second stopped transfer adds its line after the first
  // one's.
  std::string Stderr() const { return machine.dosFiles().StderrText(); }

  disk_testing::ScratchDir dir;
};

TEST_F(ImageTransfersTest, SavesExactlyTheSectorsOfTheRun) {
  struct Case {
    // Sector numbers go in as doubles, and a half is rounded to the even neighbour: a count of 2.5
    // saves 2 sectors, 3.5 saves 4.
    double start, count;
    uint64_t first, n;
    // Expected size of each disk request in order. A chunk is at most 16 sectors, so 17 is read as
    // 16 and 1, and 40 as 16, 16 and 8.
    std::vector<uint32_t> reads;
  } cases[] = {
      {0, 1, 0, 1, {1}},  // the dialog's defaults
      {5, 16, 5, 16, {16}}, {5, 17, 5, 17, {16, 1}}, {0, 32, 0, 32, {16, 16}},
      {5, 2.5, 5, 2, {2}},  {5, 3.5, 5, 4, {4}},     {3, 40, 3, 40, {16, 16, 8}},
  };
  for (const Case& k : cases) {
    // The spy keeps its list from case to case; without this the sizes compared below would
    // include the earlier cases' reads.
    spy().requests.clear();
    // An older, longer file of that name leaves no tail behind.
    WriteFile(Path(), std::string(40000, 'x'));
    // The third argument is the last sector, start + count - 1: for 5 and 17 it is 21. The largest
    // case writes 40 x 512 = 20480 bytes, so the 40000 bytes of the older file would show if it
    // were not replaced whole.
    const app::TransferOutcome out =
        app::SaveSectorsToFile(k.start, k.count, k.start + k.count - 1, kDefaultName);
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.sectorsMoved, k.n);
    // Compared inside EXPECT_TRUE, so a mismatch prints the count and not thousands of raw bytes.
    EXPECT_TRUE(ReadFile(Path()) == SectorsBytes(k.first, static_cast<uint32_t>(k.n))) << k.count;
    std::vector<uint32_t> reads;
    for (const Request& r : spy().requests) reads.push_back(r.count);
    EXPECT_EQ(reads, k.reads) << k.count;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Hdboot.dat"});
  }
  EXPECT_TRUE(DiskUntouched());
}

TEST_F(ImageTransfersTest, TheDialogsDefaultsSaveSectorZeroToHdbootDat) {
  // Stays false if the screen shows something else and also if the scripted check is never
  // reached, so the test cannot pass without having looked at the dialog.
  bool done = false;
  // The input is queued before Run starts the dialog. The check sits between the click and Enter,
  // so it sees the screen while the dialog is still open.
  host.Click(16, 30).Check([&](pc::Machine&) { done = Text(14, 42, 9) == " 1 sector"; });
  host.Enter();
  EXPECT_TRUE(Run(app::SectorSaveDialog));
  EXPECT_TRUE(done);
  EXPECT_EQ(ReadFile(Path()), SectorsBytes(0, 1));
}

TEST_F(ImageTransfersTest, RestoreWritesTheFileFromTheStartSector) {
  // 2 chunks and 3 sectors: percentages 0 and 45 (8193 / 17920 x 100 = 45.7).
  WriteFile(Path(), SectorsBytes(0, 35, 1));
  std::vector<std::string> shown;
  // The hook fires as a request reaches the disk, so it sees the progress left by the chunks
  // before it: blank at the first, 0 at the second, 45 at the third. The reading after the call is
  // 45 again, as the last chunk draws no new figure.
  spy().onRequest = [&](const Request&) { shown.push_back(Text(14, 24, 4)); };
  const app::TransferOutcome out = app::RestoreSectorsFromFile(kDefaultName, 50);
  shown.push_back(Text(14, 24, 4));
  EXPECT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.sectorsMoved, 35u);
  // The first field is true for a write. 35 sectors from 50 go out as 50..65, 66..81 and 82..84,
  // and the disk is never read.
  EXPECT_EQ(spy().requests, (std::vector<Request>{{true, 50, 16}, {true, 66, 16}, {true, 82, 3}}));
  EXPECT_EQ(shown, (std::vector<std::string>{"    ", " 0  ", " 45 ", " 45 "}));
  std::vector<uint8_t> expected = disk_testing::DiskBytes(kDiskSectors);
  const std::string image = SectorsBytes(0, 35, 1);
  std::copy(image.begin(), image.end(), expected.begin() + 50 * 512);
  EXPECT_TRUE(memory_->bytes() == expected);
  EXPECT_EQ(ReadFile(Path()), image);
}

TEST_F(ImageTransfersTest, RestoreRefusesWhatItCannotWriteWhole) {
  struct Case {
    const char* name;
    std::string bytes;  // none: no such file
    double start;
    // The start is checked before the room: at 200, one past the end, the message is about the
    // valid range and not about room for 0. At 195 the start is valid, but only 195..199 remain
    // for 10 sectors.
    std::string message;
  } cases[] = {
      {"missing.dat", {}, 0, "File not found: nothing written"},
      {"odd.dat", std::string(1000, 'x'), 0, "Not whole sectors: 1000 bytes"},
      {"big.dat", SectorsBytes(0, 10), 195, "Image of 10 sectors: room for 5"},
      {"fits.dat", SectorsBytes(0, 10), 200, "Outside the disk: valid sectors 0..199"},
      {"below.dat", SectorsBytes(0, 1), -1, "Outside the disk: valid sectors 0..199"},
  };
  for (const Case& k : cases) {
    if (!k.bytes.empty()) WriteFile(Path(k.name), k.bytes);
    const app::TransferOutcome out =
        app::RestoreSectorsFromFile(std::string("C:\\") + k.name, k.start);
    EXPECT_FALSE(out.ok) << k.name;
    EXPECT_EQ(out.message, k.message);
    // The refusal comes before the first request; a partial write followed by an error would not
    // do.
    EXPECT_TRUE(spy().requests.empty()) << k.name;
    // For missing.dat this checks that opening the file for a restore does not create it.
    EXPECT_EQ(std::filesystem::exists(Path(k.name)), !k.bytes.empty()) << k.name;
  }
  EXPECT_TRUE(DiskUntouched());
}

TEST_F(ImageTransfersTest, SaveRefusesBadTargetsAndKeepsTheOldFile) {
  const std::string old = SectorsBytes(0, 8, 2);
  WriteFile(Path(), old);
  std::filesystem::create_directory(dir.path() / "adir");
  struct Case {
    std::string name;
    double start, count;
    // The range case starts inside the disk but runs over its end: 4 sectors from 198 would reach
    // 201.
    std::string message;
  } cases[] = {
      {"C:\\nodir\\x.dat", 0, 4, "No such directory"},
      {"C:\\adir", 0, 4, "Is a directory"},
      {"D:\\x.dat", 0, 4, "Bad drive letter"},
      {kDefaultName, 198, 4, "Outside the disk: valid sectors 0..199"},
      {kDefaultName, 0, 0, "Count below 1: nothing saved"},
  };
  for (const Case& k : cases) {
    const app::TransferOutcome out =
        app::SaveSectorsToFile(k.start, k.count, k.start + k.count - 1, k.name);
    EXPECT_FALSE(out.ok) << k.name;
    EXPECT_EQ(out.message, k.message) << k.name;
  }
  // Checked once after the loop: the last two cases name this very file, and their refusals must
  // come before it is touched.
  EXPECT_EQ(ReadFile(Path()), old);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"Hdboot.dat", "adir"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "adir"));
}

TEST_F(ImageTransfersTest, ANameOfNothingIsRefusedBeforeAnything) {
  // A name made of spaces counts as no name, for a save as for a restore, and is refused before
  // the disk is read or written.
  struct Case {
    bool restore;
    std::string name;
    std::string message;
  } cases[] = {
      {false, "", "No file name: nothing saved"},
      {false, "   ", "No file name: nothing saved"},
      {true, "", "No file name: nothing written"},
      {true, "  ", "No file name: nothing written"},
  };
  for (const Case& k : cases) {
    const app::TransferOutcome out = k.restore ? app::RestoreSectorsFromFile(k.name, 0)
                                               : app::SaveSectorsToFile(0, 8, 7, k.name);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, k.message) << "'" << k.name << "'";
    EXPECT_TRUE(spy().requests.empty()) << "'" << k.name << "'";
    // Not even for a moment in the working directory.
    EXPECT_FALSE(std::filesystem::exists(k.name + ".$$$"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(DiskUntouched());
}

// A save replaces the file at the end of a link, from a temporary file beside it, and the
// new file keeps the old one's permission bits.
TEST_F(ImageTransfersTest, ASaveKeepsLinksAndPermissions) {
  struct Case {
    // Links made first, name and target; "@" starts a target from drive C:'s directory.
    std::vector<std::pair<std::string, std::string>> links;
    // The path after links are followed, which is where the temporary file must appear too.
    std::string file;  // where the sectors must land, from drive C:
    mode_t mode;       // its bits before and after; 0: no file there before
  } cases[] = {
      {{}, "Hdboot.dat", 0600},
      {{}, "Hdboot.dat", 0640},
      {{{"Hdboot.dat", "real/image.dat"}}, "real/image.dat", 0600},
      {{{"Hdboot.dat", "@real/image.dat"}}, "real/image.dat", 0604},
      {{{"Hdboot.dat", "mid.lnk"}, {"mid.lnk", "real/image.dat"}}, "real/image.dat", 0600},
      {{{"Hdboot.dat", "real/new.dat"}}, "real/new.dat", 0},  // a link to nothing yet
  };
  int i = 0;
  for (const Case& k : cases) {
    // Each case gets its own directory as drive C:, since the cases reuse the same link and file
    // names.
    const std::filesystem::path c = dir.path() / std::to_string(i++);
    std::filesystem::create_directories(c / "real");
    machine.dosDrives().driveC = c.string();
    for (const auto& [name, to] : k.links) {
      // An "@" target becomes an absolute host path. Others stay relative, and the system resolves
      // them from the directory that holds the link.
      const std::string target = to[0] == '@' ? (c / to.substr(1)).string() : to;
      std::filesystem::create_symlink(target, c / name);
    }
    // Mode 0 leaves the target absent, so the link dangles. Otherwise the mode is set by chmod
    // after the write, which gives the exact bits whatever the umask is.
    if (k.mode != 0) {
      WriteFile((c / k.file).string(), "old image");
      ::chmod((c / k.file).c_str(), k.mode);
    }
    bool besideTheFile = false;
    spy().onRequest = [&](const Request&) {
      // Four sectors make a single request, so the temporary file must already exist when the
      // first read reaches the disk. Its place beside the link's target keeps the later rename
      // within one directory.
      besideTheFile = std::filesystem::exists((c / k.file).string() + ".$$$");
    };
    const app::TransferOutcome out = app::SaveSectorsToFile(0, 4, 3, kDefaultName);
    EXPECT_TRUE(out.ok) << out.message;
    EXPECT_TRUE(besideTheFile) << k.file;
    EXPECT_EQ(ReadFile((c / k.file).string()), SectorsBytes(0, 4)) << k.file;
    for (const auto& [name, to] : k.links) {
      // Renaming over the link's own name would turn it into a plain file; each link in the chain
      // has to survive the save.
      EXPECT_TRUE(std::filesystem::is_symlink(c / name)) << name;
    }
    struct stat st {};
    // Fatal on failure, because the mode compared below would otherwise be read from an unfilled
    // structure.
    ASSERT_EQ(::stat((c / k.file).c_str(), &st), 0);
    if (k.mode != 0) {
      // The mask removes the file type from st_mode and leaves the permission bits together with
      // set-uid, set-gid and sticky.
      EXPECT_EQ(st.st_mode & 07777, k.mode) << k.file;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(c)) {
      EXPECT_NE(e.path().extension(), ".$$$") << e.path();
    }
  }
}

// The rename is made, but its directory cannot be synced (opening it fails): the save
// does not claim to have left the old file.
TEST_F(ImageTransfersTest, ADirectoryThatCannotBeSyncedIsSaidSo) {
  // The failing system call is set up inside the child, so it does not affect the tests that
  // follow in the parent.
  EXPECT_IN_CHILD([&]() -> std::string {
    // Index 2 is the flags argument of openat. Opens with O_DIRECTORY fail with EIO, while opens
    // of plain files go on working, so the save gets as far as its rename.
    if (auto why = child_process::FailSystemCall(SYS_openat, 2, O_DIRECTORY, EIO); !why.empty()) {
      return why;
    }
    std::string found;
    for (const bool old : {true, false}) {
      const std::string name = old ? "Hdboot.dat" : "new.dat";
      if (old) WriteFile(Path(name), "old image");
      const app::TransferOutcome out = app::SaveSectorsToFile(0, 8, 7, "C:\\" + name);
      // The outcome is not ok although the new data is in place, so a caller must not take a false
      // ok as proof that the old file was kept.
      found += Check(!out.ok && out.message == "File saved: its directory entry may not be durable",
                     name + ": " + out.message);
      found += Check(ReadFile(Path(name)) == SectorsBytes(0, 8), name + " not saved");
      // The temporary file is looked up by name and not through Names(): listing a directory opens
      // it with O_DIRECTORY, which fails in this child.
      found += Check(::access((Path(name) + ".$$$").c_str(), F_OK) != 0, name + ": temporary left");
    }
    return found;
  });
}

TEST_F(ImageTransfersTest, ARestoreStopsAtTheChunkTheDiskRefuses) {
  struct Case {
    // Counts write requests from 1, and 0 means none fails. The second request covers sectors
    // 66..81, hence the error at 66. Its 16 sectors then succeed one by one, which with the first
    // chunk makes 32; sectors 82..84 are not tried.
    uint64_t failingWrite;
    bool readOnly, syncFails;
    std::string message;
    uint64_t written;  // sectors from 50 on that hold the image afterwards
  } cases[] = {
      // The sectors of the failing chunk are written again one by one to find the bad one,
      // and counted; none past it.
      {2, false, false, "Write error at sector 66: 32 of 35 done", 32},
      {0, true, false, "Disk is read-only: 0 of 35 done", 0},
      // Written, but not known to be on the disk: the count is not claimed.
      {2, false, true, "Write error at sector 66: sync failed: write fault", 32},
      // Nothing written, nothing to sync.
      {0, true, true, "Disk is read-only: 0 of 35 done", 0},
  };
  const std::string image = SectorsBytes(0, 35, 1);
  WriteFile(Path(), image);
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    m.dosDrives().driveC = dir.path().string();
    auto inner = disk_testing::PatternDisk(kDiskSectors);
    // Taken before the disk is moved into the fault layer. Moving the pointer does not move the
    // object, so the reference stays good while m holds the disk.
    storage::MemoryDisk& memory = *inner;
    storage::FaultPlan plan;
    plan.failingWrite = k.failingWrite;
    plan.readOnly = k.readOnly;
    plan.syncFails = k.syncFails;
    m.AttachDisk(std::make_unique<storage::FaultDisk>(std::move(inner), plan));
    txtmode::ToolkitInit();
    const app::TransferOutcome out = app::RestoreSectorsFromFile(kDefaultName, 50);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, k.message);
    // The image's first k.written sectors belong at sector 50 and the rest of the pattern must be
    // unchanged, even where the message claims no count.
    std::vector<uint8_t> expected = disk_testing::DiskBytes(kDiskSectors);
    std::copy(image.begin(), image.begin() + static_cast<long>(k.written * 512),
              expected.begin() + 50 * 512);
    EXPECT_TRUE(memory.bytes() == expected) << k.message;
  }
  EXPECT_EQ(ReadFile(Path()), image);
}

// The image cannot be read past its first megabyte (the kernel fails the read): the
// restore names the host's error, and the sectors before it are all that changed.
TEST_F(ImageTransfersTest, AnImageThatCannotBeReadStopsTheRestoreAndSaysWhy) {
  // The image fits, as 100 + 3000 is below 4000. The readable part is 2048 x 512 bytes = 1 MiB, or
  // 128 whole chunks of 16, so the failure falls between two chunks.
  constexpr uint64_t kSectors = 4000, kImage = 3000, kReadable = 2048;
  const std::string image = SectorsBytes(0, kImage, 1);
  WriteFile(Path(), image);
  EXPECT_IN_CHILD([&]() -> std::string {
    // Index 3 is the offset argument of pread64, so the failure depends on where in the file a
    // read starts and not on how many reads came before.
    if (auto why = child_process::FailSystemCall(SYS_pread64, 3, kReadable * 512, EIO, true);
        !why.empty()) {
      return why;
    }
    struct Case {
      bool syncFails;
      // The start of the message comes from strerror, so the expected text follows the C library's
      // wording for EIO.
      std::string message;
    } cases[] = {
        {false, std::string(std::strerror(EIO)) + ": 2048 of 3000 done"},
        {true, std::string(std::strerror(EIO)) + ": sync failed: write fault"},
    };
    std::string found;
    for (const Case& k : cases) {
      testing_support::BoundMachine m;
      m.dosDrives().driveC = dir.path().string();
      auto inner = disk_testing::PatternDisk(kSectors);
      storage::MemoryDisk& memory = *inner;
      storage::FaultPlan plan;
      plan.syncFails = k.syncFails;
      m.AttachDisk(std::make_unique<storage::FaultDisk>(std::move(inner), plan));
      txtmode::ToolkitInit();
      const app::TransferOutcome out = app::RestoreSectorsFromFile(kDefaultName, 100);
      found += Check(!out.ok && out.message == k.message, "message: " + out.message);
      std::vector<uint8_t> expected = disk_testing::DiskBytes(kSectors);
      std::copy(image.begin(), image.begin() + kReadable * 512, expected.begin() + 100 * 512);
      // Both cases expect the same 2048 sectors on the disk: a failed sync takes the count out of
      // the message but does not undo the writes.
      found += Check(memory.bytes() == expected, "disk: " + k.message);
    }
    return found;
  });
}

// A stop whose sync fails: the line says the sectors were written but not synced.
TEST_F(ImageTransfersTest, AStopWhoseSyncFailsSaysSo) {
  struct Case {
    bool restore;
    std::string line;
  } cases[] = {
      {false,
       "copy stopped: sectors 0..31 of 0..99 written to 100..131 but not synced: write fault\n"},
      {true,
       "restore stopped: sectors 10..57 of 10..109 written from C:\\Hdboot.dat but not synced: "
       "write fault\n"},
  };
  WriteFile(Path(), SectorsBytes(0, 100, 3));
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    m.dosDrives().driveC = dir.path().string();
    // The spy lies under the fault layer: it sees the requests passed down to the disk, while the
    // sync failure is raised above it.
    auto spy = std::make_unique<transfer_testing::SpyDisk>(disk_testing::PatternDisk(kDiskSectors));
    int seen = 0;
    spy->onRequest = [&](const Request&) {
      // The chunk in hand is finished before the stop goes on. A copy alternates reads and writes,
      // so its third request is the read of the second chunk and 32 sectors get written. A restore
      // only writes, so its third request is the third chunk: 48 sectors, 10..57.
      if (++seen == 3) throw pc::ProgramStopped("interrupted", 130);
    };
    storage::FaultPlan plan;
    plan.syncFails = true;
    m.AttachDisk(std::make_unique<storage::FaultDisk>(std::move(spy), plan));
    txtmode::ToolkitInit();
    try {
      if (k.restore) {
        app::RestoreSectorsFromFile(kDefaultName, 10);
      } else {
        app::CopySectors(0, 100, 99, 100);
      }
      // Reached only if the transfer returns normally. The stop must still come out to the caller
      // after the transfer has written its line.
      ADD_FAILURE() << "the transfer went on";
    } catch (const pc::ProgramStopped&) {
    }
    EXPECT_EQ(m.dosFiles().StderrText(), k.line);
  }
}

// A progress that asks to stop once a number of sectors are done.
class StopAfter : public app::WorkProgress {
 public:
  explicit StopAfter(uint64_t sectors) : sectors_(sectors) {}
  // The argument is the running total and not the size of the last chunk, so it replaces the
  // stored value.
  void Moved(uint64_t done) override { done_ = done; }
  // With the total starting at 0, a limit of 16 first answers yes after one full chunk and a limit
  // of 32 after two.
  bool StopAsked() override { return done_ >= sectors_; }

 private:
  uint64_t sectors_;
  uint64_t done_ = 0;
};

TEST_F(ImageTransfersTest, AProgressThatAsksToStopEndsTheTransferAfterTheChunkInHand) {
  WriteFile(Path(), "old image");
  // By the time the stop is asked, 16 sectors have been read for the save; none of them may show
  // up in the old file.
  StopAfter save(16);
  EXPECT_EQ(app::SaveSectorsToFile(0, 100, 99, kDefaultName, save).message,
            "Save stopped: file left as it was");
  EXPECT_EQ(ReadFile(Path()), "old image");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Hdboot.dat"});

  WriteFile(Path(), SectorsBytes(0, 40));
  StopAfter restore(16);
  const app::TransferOutcome restored = app::RestoreSectorsFromFile(kDefaultName, 100, restore);
  EXPECT_FALSE(restored.ok);
  EXPECT_EQ(restored.message, "Restore stopped: 16 of 40 done");
  // The image file holds the same pattern as the disk's first sectors, so a restore of 16 sectors
  // to 100 must look like a copy of 0..15 to 100.
  EXPECT_TRUE(memory_->bytes() == CopiedImage(kDiskSectors, 0, 16, 100));

  StopAfter copy(32);
  EXPECT_EQ(app::CopySectors(0, 40, 39, 150, copy).message, "Copy stopped: 32 of 40 done");
  // The disk still carries the restore's 16 sectors at 100, so the expected image starts from that
  // state and adds the 32 copied sectors at 150.
  std::vector<uint8_t> copied = CopiedImage(kDiskSectors, 0, 16, 100);
  std::copy(copied.begin(), copied.begin() + 32 * 512, copied.begin() + 150 * 512);
  EXPECT_TRUE(memory_->bytes() == copied);

  // Asked after the last chunk, there is nothing left to stop.
  StopAfter late(16);
  EXPECT_TRUE(app::CopySectors(0, 16, 15, 150, late).ok);
}

TEST_F(ImageTransfersTest, SaveIntoTheDiskItselfIsRefused) {
  testing_support::BoundMachine m;
  m.dosDrives().driveC = dir.path().string();
  const std::string image = SectorsBytes(0, 64);
  std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(Path("disk.img"), 64);
  ASSERT_TRUE(disk);
  m.AttachDisk(std::move(disk));
  txtmode::ToolkitInit();
  // C:\disk.img is the host file that backs the attached disk. Replacing it by a rename would
  // leave the open disk on a file that no longer has that name.
  const app::TransferOutcome out = app::SaveSectorsToFile(0, 8, 7, "C:\\disk.img");
  EXPECT_EQ(out.message, "Cannot save into the disk itself");
  // Nor is the disk's own file restored onto it (it would read what it overwrites).
  EXPECT_EQ(app::RestoreSectorsFromFile("C:\\disk.img", 1).message,
            "That file is a disk: nothing written");
  EXPECT_EQ(ReadFile(Path("disk.img")), image);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"disk.img"});
}

TEST_F(ImageTransfersTest, AReadErrorStopsTheSaveAndKeepsTheOldFile) {
  testing_support::BoundMachine m;
  m.dosDrives().driveC = dir.path().string();
  storage::FaultPlan plan;
  // Sector 37 lies in the third chunk, 32..47. The message must name the bad sector and not the
  // chunk's first, and the 32 sectors already read must not reach the old file.
  plan.readErrors = {37};
  m.AttachDisk(std::make_unique<storage::FaultDisk>(disk_testing::PatternDisk(kDiskSectors), plan));
  txtmode::ToolkitInit();
  WriteFile(Path(), "old image");
  const app::TransferOutcome out = app::SaveSectorsToFile(0, 100, 99, kDefaultName);
  EXPECT_EQ(out.message, "Read error at sector 37: nothing saved, file left as it was");
  EXPECT_EQ(ReadFile(Path()), "old image");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Hdboot.dat"});
}

TEST_F(ImageTransfersTest, StoppingASaveKeepsTheOldFileAndSaysHowFarItGot) {
  WriteFile(Path(), "old image");
  int seen = 0;
  spy().onRequest = [&](const Request&) {
    // The third request is the chunk 32..47, which is completed before the stop, so the line
    // reports 0..47 as read.
    if (++seen == 3) throw pc::ProgramStopped("interrupted", 130);
  };
  EXPECT_FALSE(Run([] { app::SaveSectorsToFile(0, 100, 99, kDefaultName); }));
  EXPECT_EQ(ReadFile(Path()), "old image");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Hdboot.dat"});
  EXPECT_EQ(Stderr(), "save stopped: sectors 0..47 of 0..99 read; C:\\Hdboot.dat left as it was\n");
  // Stopped out of the first request: that chunk is still read, and no file is made.
  seen = -100;
  spy().onRequest = [&](const Request&) {
    // Only the first call finds -100 and throws; later calls count on from there, so finishing the
    // chunk is not interrupted again.
    if (seen++ == -100) throw pc::ProgramStopped("interrupted", 130);
  };
  EXPECT_FALSE(Run([] { app::SaveSectorsToFile(0, 100, 99, "C:\\other.dat"); }));
  // Searched for and not compared whole, because the line of the first stopped save is still in
  // the text.
  EXPECT_NE(Stderr().find("save stopped: sectors 0..15 of 0..99 read; C:\\other.dat"),
            std::string::npos);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Hdboot.dat"});
}

TEST_F(ImageTransfersTest, StoppingACopyOrRestoreSaysWhereItWrote) {
  int seen = 0;
  spy().onRequest = [&](const Request&) {
    if (++seen == 3) throw pc::ProgramStopped("interrupted", 130);
  };
  EXPECT_FALSE(Run([] { app::CopySectors(0, 100, 99, 100); }));
  WriteFile(Path(), SectorsBytes(0, 100, 3));
  // The counter ran past 3 during the copy; without the reset the hook would not stop the restore.
  seen = 0;
  EXPECT_FALSE(Run([] { app::RestoreSectorsFromFile(kDefaultName, 10); }));
  EXPECT_EQ(Stderr(),
            "copy stopped: sectors 0..31 of 0..99 written to 100..131\n"
            "restore stopped: sectors 10..57 of 10..109 written from C:\\Hdboot.dat\n");
}

TEST_F(ImageTransfersTest, FileOffsetsPastFourGibibytes) {
  // A sparse file: a sector's worth of marks at 5 GiB.
  const uint64_t at = uint64_t{5} << 30;
  {
    std::ofstream f(Path("big.dat"), std::ios::binary);
    // Seeking past the end and then writing leaves a hole, so the file is long without 5 GiB of
    // data being written.
    f.seekp(static_cast<std::streamoff>(at));
    f << std::string(512, 'm');
  }
  app::DosFile file;
  ASSERT_EQ(file.Open("C:\\big.dat", app::DosFile::kReadWrite), 0);
  uint64_t length = 0;
  EXPECT_EQ(file.Length(length), 0);
  EXPECT_EQ(length, at + 512);
  std::vector<uint8_t> bytes(512);
  size_t got = 0;
  EXPECT_EQ(file.ReadAt(at, bytes, got), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(512, 'm'));
  const std::string w(512, 'w');
  // Writes right at the old end, so the file must grow by exactly one sector, to at + 1024.
  EXPECT_EQ(file.WriteAt(at + 512, std::span(reinterpret_cast<const uint8_t*>(w.data()), 512)), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(std::filesystem::file_size(Path("big.dat")), at + 1024);
  // Read back through a plain stream and not through DosFile, so an offset mistake shared by its
  // reads and writes would still show.
  std::ifstream in(Path("big.dat"), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at + 512));
  std::string tail(512, '\0');
  in.read(tail.data(), 512);
  EXPECT_EQ(tail, w);
}

// Real file-system errors: each keeps the old image whole and leaves no temporary file.
TEST_F(ImageTransfersTest, AFullFileSystemKeepsTheOldImage) {
  // The mount point has to exist before the child can mount on it.
  std::filesystem::create_directory(dir.path() / "small");
  machine.dosDrives().driveC = dir.File("small");
  EXPECT_IN_CHILD([&]() -> std::string {
    if (auto why = child_process::MountTmpfs(dir.File("small"), "size=64k"); !why.empty()) {
      return why;
    }
    const std::string old = SectorsBytes(0, 16, 4);
    // Written after the mount, as a file put there earlier would be hidden beneath it.
    WriteFile(dir.File("small/Hdboot.dat"), old);
    // 200 sectors are 100 KiB, more than the 64 KiB file system holds, so the space runs out while
    // the temporary file is being written.
    const app::TransferOutcome out = app::SaveSectorsToFile(0, 200, 199, kDefaultName);
    std::string found;
    found += Check(out.message == "Disk full: file left as it was", "message: " + out.message);
    found += Check(ReadFile(dir.File("small/Hdboot.dat")) == old, "old file changed");
    found += Check(Names(dir.path() / "small") == std::vector<std::string>{"Hdboot.dat"},
                   "a temporary file is left");
    return found;
  });
}

TEST_F(ImageTransfersTest, AReadOnlyFileSystemKeepsTheOldImage) {
  std::filesystem::create_directory(dir.path() / "ro");
  machine.dosDrives().driveC = dir.File("ro");
  EXPECT_IN_CHILD([&]() -> std::string {
    if (auto why = child_process::MountTmpfs(dir.File("ro"), "size=64k"); !why.empty()) {
      return why;
    }
    const std::string old = SectorsBytes(0, 4, 4);
    WriteFile(dir.File("ro/Hdboot.dat"), old);
    // The remount comes after the old image is written, since nothing can be created afterwards.
    // Where remounting is not permitted, the child returns a SKIP text with the reason.
    if (::mount(nullptr, dir.File("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("SKIP: cannot remount read-only: ") + std::strerror(errno);
    }
    std::string found;
    const app::TransferOutcome out = app::SaveSectorsToFile(0, 8, 7, kDefaultName);
    found += Check(out.message == "Read-only file system", "message: " + out.message);
    const app::TransferOutcome fresh = app::SaveSectorsToFile(0, 8, 7, "C:\\new.dat");
    found += Check(fresh.message == "Read-only file system", "new: " + fresh.message);
    // Restoring from it still works: the file is only read.
    const app::TransferOutcome restore = app::RestoreSectorsFromFile(kDefaultName, 100);
    found += Check(restore.ok && restore.sectorsMoved == 4, "restore: " + restore.message);
    found += Check(ReadFile(dir.File("ro/Hdboot.dat")) == old, "old file changed");
    return found;
  });
}

TEST_F(ImageTransfersTest, PermissionDeniedForAnOrdinaryUser) {
  ::chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directory(dir.path() / "locked");
  const std::string old = SectorsBytes(0, 4, 4);
  // The file stays readable, but its directory loses the write permission: a save needs that to
  // create its temporary file and rename it. The directory's mode is put back at the end, as its
  // file could not be deleted otherwise.
  WriteFile(dir.File("locked/Hdboot.dat"), old);
  ::chmod(dir.File("locked/Hdboot.dat").c_str(), 0644);
  ::chmod(dir.File("locked").c_str(), 0555);
  WriteFile(dir.File("secret.dat"), SectorsBytes(0, 1));
  ::chmod(dir.File("secret.dat").c_str(), 0600);
  EXPECT_IN_CHILD([&]() -> std::string {
    // A privileged user passes over permission bits, so the child gives up its rights before
    // trying the transfers.
    if (auto why = child_process::BecomeOrdinaryUser(); !why.empty()) return why;
    if (::access(dir.File("locked").c_str(), W_OK) == 0)
      return "SKIP: this user may write anywhere";
    std::string found;
    const app::TransferOutcome save = app::SaveSectorsToFile(0, 8, 7, "C:\\locked\\Hdboot.dat");
    found += Check(save.message == "Permission denied", "save: " + save.message);
    const app::TransferOutcome fresh = app::SaveSectorsToFile(0, 8, 7, "C:\\locked\\new.dat");
    found += Check(fresh.message == "Permission denied", "new: " + fresh.message);
    const app::TransferOutcome restore = app::RestoreSectorsFromFile("C:\\secret.dat", 0);
    found += Check(restore.message == "Permission denied: nothing written",
                   "restore: " + restore.message);
    found += Check(ReadFile(dir.File("locked/Hdboot.dat")) == old, "old file changed");
    // Checked in the child, which works on its own copy of the memory disk; the parent would not
    // see a change made here.
    found += Check(DiskUntouched(), "disk changed");
    return found;
  });
  ::chmod(dir.File("locked").c_str(), 0755);
}

}  // namespace

namespace {

// On an image file the device gathers runs of writes and reads ahead: copies in both
// directions and a restore, across many of its 1 MiB blocks, land exactly.
TEST_F(ImageTransfersTest, TransfersOnAnImageFileLandExactly) {
  struct Case {
    // The first case shifts 5000 sectors up by one, which must run from the end down or sector 0
    // would be repeated throughout. The second shifts down, the third does not overlap, and the
    // fourth overlaps as 9000..12332 moves to 8000..11332.
    double start, count, target;
  } cases[] = {{0, 5000, 1}, {1, 5000, 0}, {100, 4100, 4300}, {9000, 3333, 8000}};
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    const std::string path = Path("disk.img");
    std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(path, 16384);
    ASSERT_TRUE(disk);
    m.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    const app::TransferOutcome out =
        app::CopySectors(k.start, k.count, k.start + k.count - 1, k.target);
    EXPECT_TRUE(out.ok) << out.message;
    const std::vector<uint8_t> expected =
        CopiedImage(16384, static_cast<uint64_t>(k.start), static_cast<uint64_t>(k.count),
                    static_cast<uint64_t>(k.target));
    // The file is read while the disk is still attached, so gathered writes must have reached it
    // by the time the copy returns.
    const std::string file = ReadFile(path);
    EXPECT_TRUE(file == std::string(expected.begin(), expected.end()))
        << k.start << " " << k.target;
  }
  // A restore: the file's sectors from sector 7 on, the rest as it was.
  testing_support::BoundMachine m;
  m.dosDrives().driveC = dir.path().string();
  const std::string path = Path("disk.img");
  std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(path, 16384);
  ASSERT_TRUE(disk);
  m.AttachDisk(std::move(disk));
  WriteFile(Path("part.img"), SectorsBytes(0, 4500, 5));
  txtmode::ToolkitInit();
  EXPECT_TRUE(app::RestoreSectorsFromFile("C:\\part.img", 7).ok);
  std::string expected = SectorsBytes(0, 16384);
  // 4500 sectors from 7 end at 4506; the replaced range has the same length, so the sectors after
  // it keep their places.
  expected.replace(7 * 512, 4500 * 512, SectorsBytes(0, 4500, 5));
  EXPECT_TRUE(ReadFile(path) == expected);
}

}  // namespace
