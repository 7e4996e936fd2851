// A root run in a directory another user may write: what that user plants there (links
// and files at the names a save, a restore, the demo disk, the journal and the picture
// use) never makes the run write or read a file it was not asked to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/transfers/transfers.h"
#include "cli/demo_disk.h"
#include "cli/disk_opening.h"
#include "cli/undo.h"
#include "host/pixels/png_file.h"
#include "program_run.h"
#include "shared_dir.h"
#include "storage/disk_journal.h"
#include "transfer_fixture.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using shared_dir::AsAttacker;
using shared_dir::kAttacker;
using shared_dir::Lstat;
using shared_dir::MakeSecret;
using shared_dir::OursToChange;
using shared_dir::PlantFile;
using shared_dir::PlantLink;
using shared_dir::SharedDir;
using testing_support::Contains;
using transfer_testing::Request;

// Sixty-four sectors leave room for the restore test to aim sectors 40 to 43 at sector 0, where a
// write would change what the disk holds.
constexpr uint64_t kDiskSectors = 64;
const std::string kSecret = "root's own bytes";

// Files of ours in dir (a temporary file left behind shows here).
std::string OursLeftIn(const std::string& dir, const std::string& except = "") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Lstat gives the owner of a link itself, not of its target, so a link planted by nobody that
    // points to a root file is not counted, while a link made by root is.
    if (name != except && Lstat(e.path().string()).st_uid == ::geteuid()) names.push_back(name);
  }
  // A directory iterator gives names in no set order, so they are sorted to let callers compare
  // the result with a fixed string.
  std::sort(names.begin(), names.end());
  std::string left;
  // Each name is followed by a space, the last one too: two files give "a b ", and none give an
  // empty string.
  for (const std::string& n : names) left += n + " ";
  return left;
}

// Fixture for saves and restores: a patterned disk in memory on one side, and on the other a
// private directory that holds what must not be read or overwritten. Each test makes its own
// SharedDir and points drive C at it.
class SharedDirTransfersTest : public transfer_testing::TransferTest {
 protected:
  void SetUp() override { AttachPatternDisk(kDiskSectors); }
  // Compares the whole disk with the pattern it was attached with, so a write to any sector shows.
  bool DiskUntouched() const { return memory_->bytes() == disk_testing::DiskBytes(kDiskSectors); }

  ScratchDir mine;  // root's alone: the secret and root's own files
};

// Runs each case through one save of sectors 0 to 3 and checks four things: the secret, where the
// sectors landed, the temporary file seen during the save, and what is left in the shared
// directory afterwards.
TEST_F(SharedDirTransfersTest, ASaveNeverWritesWhereTheAttackerPoints) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    // Gets the shared directory and the path of mine.dat, and returns an empty string on success
    // or the reason the planting failed. Only the case with root's own link uses the second
    // argument.
    std::function<std::string(const SharedDir&, const std::string&)> plant;
    bool saved;
    const char* lands;  // where the sectors go when saved: "" the target, else in mine
  };
  const std::string secret = mine.File("secret");
  const Case cases[] = {
      {"link at the temporary name",
       [&](const SharedDir& d, const std::string&) {
         return PlantLink(secret, d.File("X.DAT.$$$"));
       },
       true, ""},
      {"open file at the temporary name",
       [](const SharedDir& d, const std::string&) { return PlantFile(d.File("X.DAT.$$$")); }, true,
       ""},
      {"link at the target",
       [&](const SharedDir& d, const std::string&) { return PlantLink(secret, d.File("X.DAT")); },
       false, ""},
      {"link at the target to a file not there yet",
       [&](const SharedDir& d, const std::string&) {
         // Nothing exists at new.dat, so this catches a save that would create a file through a
         // dangling link; comparing the secret alone would not show it.
         return PlantLink(mine.File("new.dat"), d.File("X.DAT"));
       },
       false, ""},
      {"open file at the target",
       [](const SharedDir& d, const std::string&) { return PlantFile(d.File("X.DAT"), "old"); },
       true, ""},
      {"root's own link at the target",
       [&](const SharedDir& d, const std::string& target) {
         // EXPECT is used because ASSERT returns without a value, which a lambda returning a
         // string cannot do. The link belongs to root, so it is followed and the sectors replace
         // mine.dat in the private directory.
         EXPECT_EQ(::symlink(target.c_str(), d.File("X.DAT").c_str()), 0);
         return std::string();
       },
       true, "mine.dat"},
  };
  // The outcome has to be the same in both kinds of directory: in the plain one the kernel's link
  // rules do not apply, and in the sticky one they may step in, depending on the machine.
  for (const mode_t mode : {0777, 01777}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (mode == 0777 ? "" : ", sticky"));
      // A new directory for each run keeps the plants and results of one case out of the next,
      // while the files in mine are written again below.
      const SharedDir shared(mode);
      machine.dosDrives().driveC = shared.path();
      MakeSecret(secret, kSecret);
      disk_testing::WriteFile(mine.File("mine.dat"), "root's old image");
      ::chmod(mine.File("mine.dat").c_str(), 0640);
      ASSERT_EQ(k.plant(shared, mine.File("mine.dat")), "");
      // Taken before the save so that it can be compared afterwards. Lstat reports a link count of
      // 0 when nothing is at the name, and the checks below use that to tell whether the temporary
      // name was taken.
      const struct stat planted = Lstat(shared.File("X.DAT.$$$"));
      // While the sectors are read, the temporary file beside the target: ours alone.
      std::string temporary;
      // The temporary file is gone once the save ends, so its name and mode are caught from inside
      // the disk requests. It is looked for beside the final file, which for root's own link is
      // the directory of the link's target.
      spy().onRequest = [&](const Request&) {
        const std::string dir = *k.lands ? mine.path().string() : shared.path();
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
          const struct stat st = Lstat(e.path().string());
          // The owner test leaves out what nobody planted at X.DAT.$$$, so the name recorded is
          // that of the file the save made.
          if (e.path().extension() == ".$$$" && st.st_uid == ::geteuid()) {
            // A mode other than 0600 adds " open" to the name, as in "X.DAT.$$$ open", which then
            // fails both name checks below without a check of its own.
            temporary = e.path().filename().string() + ((st.st_mode & 0777) == 0600 ? "" : " open");
          }
        }
      };

      // First sector 0, count 4, last sector 3.
      const app::TransferOutcome out = app::SaveSectorsToFile(0, 4, 3, "C:\\X.DAT");

      EXPECT_EQ(out.ok, k.saved) << out.message;
      EXPECT_EQ(ReadFile(secret), kSecret);
      EXPECT_FALSE(std::filesystem::exists(mine.File("new.dat")));
      const std::string file = *k.lands ? mine.File(k.lands) : shared.File("X.DAT");
      if (k.saved) {
        EXPECT_EQ(ReadFile(file), SectorsBytes(0, 4));
        // OursToChange looks at the name without following links and wants a regular file of
        // root's. For the open file planted at the target this shows that it was replaced, since
        // bytes written into it would have left nobody as the owner.
        EXPECT_TRUE(OursToChange(file));
        // Another name when the first is taken.
        if (planted.st_nlink != 0) {
          EXPECT_TRUE(temporary != "X.DAT.$$$" && temporary.starts_with("X.DAT.") &&
                      temporary.ends_with(".$$$"))
              << temporary;
        } else {
          // The temporary name is built from the name of the file finally written, so root's link
          // gives mine.dat.$$$ and not X.DAT.$$$.
          EXPECT_EQ(temporary, *k.lands ? "mine.dat.$$$" : "X.DAT.$$$");
        }
      } else {
        EXPECT_TRUE(Contains(out.message, "Link of user nobody not followed: ")) << out.message;
        // A refused save leaves the link itself in place, still owned by nobody, and does not
        // replace it with a file.
        EXPECT_EQ(Lstat(shared.File("X.DAT")).st_uid, kAttacker);
      }
      // What the attacker planted at the temporary name is as it was.
      if (planted.st_nlink != 0) {
        const struct stat after = Lstat(shared.File("X.DAT.$$$"));
        // The same inode means the plant was not replaced. The size covers writes into it: the
        // planted file is empty, and a link's size is the length of its target path.
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_size, planted.st_size);
      }
      // X.DAT is left out because it may rightly be root's after a save; any other name owned by
      // root would be a leftover temporary file.
      EXPECT_EQ(OursLeftIn(shared.path(), "X.DAT"), "");
      ::unlink(mine.File("mine.dat").c_str());
    }
  }
}

TEST_F(SharedDirTransfersTest, ARestoreNeverReadsWhereTheAttackerPoints) {
  SKIP_UNLESS_ROOT();
  const SharedDir shared;
  machine.dosDrives().driveC = shared.path();
  // Root's image of other sectors, which the attacker would have put on the disk.
  MakeSecret(mine.File("secret.img"), SectorsBytes(40, 4));
  ASSERT_EQ(PlantLink(mine.File("secret.img"), shared.File("R.DAT")), "");
  // Had the link been followed, sectors 0 to 3 would now hold the bytes of sectors 40 to 43, which
  // DiskUntouched would notice.
  const app::TransferOutcome out = app::RestoreSectorsFromFile("C:\\R.DAT", 0);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "Link of user nobody not followed: " + shared.File("R.DAT"));
  EXPECT_TRUE(DiskUntouched());
}

// The demo disk made when no DISK is named, in the current directory: never one through
// a link, never another user's.
TEST(SharedDirOpening, TheDemoDiskIsNeverOnePlantedThere) {
  SKIP_UNLESS_ROOT();
  ScratchDir mine;
  const std::string secret = mine.File("secret.img");
  struct Case {
    const char* what;
    std::function<std::string(const SharedDir&)> plant;
    const char* error;  // "" when the demo disk is made and opened
  } cases[] = {
      {"nothing there", [](const SharedDir&) { return std::string(); }, ""},
      {"a link", [&](const SharedDir& d) { return PlantLink(secret, d.File(cli::kDemoDiskName)); },
       "hdsector-demo.img in the current directory is a symbolic link (of nobody): not opened "
       "as the demo disk"},
      {"an image of the attacker's",
       [](const SharedDir& d) {
         return PlantFile(d.File(cli::kDemoDiskName), SectorsBytes(0, 64));
       },
       "hdsector-demo.img in the current directory belongs to nobody: not opened as the demo "
       "disk"},
  };
  // The current directory belongs to the whole process, so it is kept here and put back after each
  // opening.
  const std::filesystem::path before = std::filesystem::current_path();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const SharedDir shared;
    MakeSecret(secret, SectorsBytes(0, 64));
    // Checked before the directory changes: a failed ASSERT leaves the test at once, and between
    // the two changes of directory nothing may do so.
    ASSERT_EQ(k.plant(shared), "");
    std::filesystem::current_path(shared.path());
    pc::Machine m;
    const cli::DiskOpening opened = cli::OpenDisks({.noJournal = true}, m);
    std::filesystem::current_path(before);
    EXPECT_EQ(opened.error, *k.error ? std::string("hdsector: ") + k.error : "");
    // A refusal attaches no disk at all, so the count shows that the program did not merely warn
    // and go on.
    EXPECT_EQ(m.DiskCount(), *k.error ? 0u : 1u);
    EXPECT_EQ(ReadFile(secret), SectorsBytes(0, 64));
    if (!*k.error) {
      // The directory is open to everyone, but the demo disk made in it must still be root's and
      // not writable by group or others.
      EXPECT_TRUE(OursToChange(shared.File(cli::kDemoDiskName)));
    }
  }
}

TEST(SharedDirOpening, ADiskNamedThroughALinkOfTheAttackerIsNotOpened) {
  SKIP_UNLESS_ROOT();
  ScratchDir mine;
  const SharedDir shared;
  MakeSecret(mine.File("root.img"), SectorsBytes(0, 8));
  ASSERT_EQ(PlantLink(mine.File("root.img"), shared.File("theirs.img")), "");
  // Both links lead to the same image and differ in owner, so the two results below can only come
  // from who made the link.
  EXPECT_EQ(::symlink(mine.File("root.img").c_str(), shared.File("ours.img").c_str()), 0);
  pc::Machine m;
  const cli::DiskOpening refused = cli::OpenDisks({.disks = {shared.File("theirs.img")}}, m);
  EXPECT_EQ(refused.error, "hdsector: " + shared.File("theirs.img") + ": link " +
                               shared.File("theirs.img") + " belongs to nobody: not followed");
  // The same machine is used for the second opening, whose count of 1 also relies on nothing
  // having been attached here.
  EXPECT_EQ(m.DiskCount(), 0u);
  const cli::DiskOpening opened =
      cli::OpenDisks({.disks = {shared.File("ours.img")}, .noJournal = true}, m);
  EXPECT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(m.DiskCount(), 1u);
}

// The undo journal keeps old sectors that --undo writes back: never in a directory or a
// file another user can read or change.
TEST(SharedDirJournal, ADirectoryOrJournalOthersControlIsRefused) {
  SKIP_UNLESS_ROOT();
  ScratchDir mine;
  const std::string victim = mine.File("victim");
  // The journal's name is worked out beforehand from the same disk path that JournalDisk is given
  // below, so that a file or link can already stand there when the journal is made.
  const std::string name = storage::JournalFileName("/d/disk.img", storage::JournalDate(), 1);
  struct Case {
    const char* what;
    // Makes the journal directory (in the shared one) and what is planted in it.
    std::function<std::string(const SharedDir&, std::string& dir)> plant;
    const char* failure;  // "" when the write goes ahead
  } cases[] = {
      {"the shared directory itself",
       [](const SharedDir& d, std::string& dir) {
         dir = d.path();
         return std::string();
       },
       " may be written by other users: not used"},
      {"a directory of the attacker's",
       [](const SharedDir& d, std::string& dir) {
         // The path is set here and not in the child, because a change the child makes to its own
         // memory does not reach this process. Root could write into a 0700 directory of nobody's,
         // so the refusal has to come from its owner.
         dir = d.File("j");
         return AsAttacker([&] { return ::mkdir(dir.c_str(), 0700) == 0 ? "" : "no mkdir"; });
       },
       "/j belongs to nobody: not used"},
      {"a link to a directory, of the attacker's",
       [&](const SharedDir& d, std::string& dir) {
         // The link's target is root's own private directory, so it is the owner of the link that
         // gets it refused.
         dir = d.File("j");
         return PlantLink(mine.path().string(), dir);
       },
       "/j belongs to nobody: not followed"},
      {"a journal of the attacker's in a sticky directory of ours",
       [&](const SharedDir& d, std::string& dir) {
         // The chmod after mkdir sets the mode whatever the umask took away. In a sticky directory
         // nobody can add names but cannot remove or rename those of root.
         dir = d.File("j");
         ::mkdir(dir.c_str(), 01777);
         ::chmod(dir.c_str(), 01777);
         return PlantFile(dir + "/" + name);
       },
       " belongs to nobody: not used"},
      {"a link at the journal's name in a sticky directory of ours",
       [&](const SharedDir& d, std::string& dir) {
         dir = d.File("j");
         ::mkdir(dir.c_str(), 01777);
         ::chmod(dir.c_str(), 01777);
         // Unlike the planted file above, a link at the name does not stop the write: the journal
         // ends up as a regular file of root's, and the victim keeps its bytes.
         return PlantLink(victim, dir + "/" + name);
       },
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const SharedDir shared;
    MakeSecret(victim, kSecret);
    std::string dir;
    ASSERT_EQ(k.plant(shared, dir), "");
    storage::JournalDisk disk(disk_testing::PatternDisk(16), "/d/disk.img", {dir});
    // The bytes of sector 9 go to sector 1, so the write really changes the disk and there are old
    // contents to keep.
    const std::string bytes = SectorsBytes(9, 1);
    const uint8_t status = disk.Write(1, 1, {reinterpret_cast<const uint8_t*>(bytes.data()), 512});
    // The journal's trouble comes back as the status of the write itself, so a caller learns that
    // its sector could not be journalled.
    EXPECT_EQ(status,
              *k.failure ? storage::disk_status::kJournalFailed : storage::disk_status::kOk);
    EXPECT_TRUE(Contains(disk.Failure(), k.failure)) << disk.Failure();
    EXPECT_EQ(ReadFile(victim), kSecret);
    if (!*k.failure) {
      EXPECT_TRUE(OursToChange(disk.JournalPath())) << disk.JournalPath();
    }
    // The attacker's journal was not written to.
    const struct stat planted = Lstat(dir + "/" + name);
    // The type test leaves out the planted link, whose size is the length of its target path and
    // not 0. Where nothing is at the name, Lstat gives a zeroed owner, which is not nobody.
    if (planted.st_uid == kAttacker && S_ISREG(planted.st_mode)) {
      EXPECT_EQ(planted.st_size, 0);
    }
  }
}

TEST(SharedDirJournal, UndoTakesNoJournalOfTheAttacker) {
  SKIP_UNLESS_ROOT();
  ScratchDir mine;
  const SharedDir shared;
  const std::string disk = mine.File("disk.img");
  disk_testing::WriteFile(disk, SectorsBytes(0, 16));
  MakeSecret(mine.File("root.journal"), "");
  // The contents are no real journal, so the expected text matters: it must name the owner as the
  // reason, not the format.
  ASSERT_EQ(PlantFile(shared.File("theirs.journal"), "forged records"), "");
  ASSERT_EQ(PlantLink(mine.File("root.journal"), shared.File("link.journal")), "");
  struct Case {
    std::string journal;
    std::string says;
  } cases[] = {
      {shared.File("theirs.journal"),
       "the undo journal " + shared.File("theirs.journal") + " belongs to nobody: nothing written"},
      {shared.File("link.journal"),
       "link " + shared.File("link.journal") + " belongs to nobody: not followed"},
  };
  for (const Case& k : cases) {
    cli::Options options;
    options.undoJournal = k.journal;
    options.disks = {disk};
    options.yes = true;
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer; text and size are sure to be set only after a flush or
    // close, so err is closed before they are read, and the buffer is freed here afterwards.
    std::FILE* err = open_memstream(&text, &size);
    // Opened for reading and writing because the one stream is passed for two of the arguments.
    std::FILE* null = std::fopen("/dev/null", "r+");
    EXPECT_EQ(cli::RunUndo(options, null, null, err), 1) << k.journal;
    std::fclose(err);
    std::fclose(null);
    EXPECT_TRUE(Contains(std::string(text, size), k.says)) << std::string(text, size);
    std::free(text);
    EXPECT_EQ(ReadFile(disk), SectorsBytes(0, 16));
  }
}

// --screenshot FILE: the picture goes through a file made new beside FILE and a rename.
TEST(SharedDirPicture, ThePictureNeverGoesWhereTheAttackerPoints) {
  SKIP_UNLESS_ROOT();
  ScratchDir mine;
  const std::string secret = mine.File("secret");
  struct Case {
    const char* what;
    std::function<std::string(const SharedDir&)> plant;
    int status;
    std::string lands;  // where the picture goes, in mine; "" at x.png
  } cases[] = {
      {"a link of the attacker's",
       [&](const SharedDir& d) { return PlantLink(secret, d.File("x.png")); }, 1, ""},
      {"a file of the attacker's", [](const SharedDir& d) { return PlantFile(d.File("x.png")); }, 0,
       ""},
      {"a link of root's",
       [&](const SharedDir& d) {
         // Nothing is at pic.png yet, so the picture has to be made through a link whose target
         // does not exist, which is allowed because the link is root's.
         EXPECT_EQ(::symlink(mine.File("pic.png").c_str(), d.File("x.png").c_str()), 0);
         return std::string();
       },
       0, "pic.png"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const SharedDir shared;
    MakeSecret(secret, kSecret);
    const std::string image = mine.File("disk.img");
    disk_testing::WriteFile(image, SectorsBytes(0, 64));
    ASSERT_EQ(k.plant(shared), "");
    testing_support::ProgramRun p;
    // The picture's name is relative and the program runs in the shared directory, which is why
    // the expected error says "link x.png" without a path.
    p.args = {"--screenshot", "x.png", "--no-journal", image};
    p.directory = shared.path();
    EXPECT_EQ(p.Run(), k.status) << p.Err();
    EXPECT_EQ(ReadFile(secret), kSecret);
    if (k.status != 0) {
      EXPECT_TRUE(Contains(p.Err(), "link x.png belongs to nobody: not followed")) << p.Err();
      // A refused run makes no picture, so the checks on the file do not apply.
      continue;
    }
    const std::string picture = k.lands.empty() ? shared.File("x.png") : mine.File(k.lands);
    EXPECT_TRUE(host::pixels::ReadPng(picture).has_value());
    EXPECT_TRUE(OursToChange(picture));
    // No temporary file left (the run's own output files aside).
    EXPECT_EQ(OursLeftIn(shared.path()), "stderr.txt stdout.txt x.png ");
  }
}

}  // namespace
