// The undo journal under the screens: a save in the sector viewer is undone byte for
// byte, and a save the journal cannot take is refused with a notice.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/viewer.h"
#include "cli/command_line.h"
#include "cli/undo.h"
#include "disk_fixture.h"
#include "pc/disk_image.h"
#include "pc/disk_journal.h"
#include "pc/journal_format.h"
#include "txtmode/screen.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;

uint32_t Sum(const std::string& bytes) {
  return pc::Crc32c({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

class JournalScreensTest : public testing_support::MachineTest {
 protected:
  JournalScreensTest() : image(dir.File("disk.img")), journals(dir.File("journals")) {
    WriteFile(image, SectorsBytes(0, 2048));
  }
  pc::JournalDisk& AttachImage() {
    auto disk = std::make_unique<pc::JournalDisk>(pc::OpenImageFile(image, false).disk, image,
                                                  pc::JournalSettings{journals});
    pc::JournalDisk& d = *disk;
    machine.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    return d;
  }
  int Undo(const std::string& journal) {
    cli::Options o;
    o.undoJournal = journal;
    o.disks = {image};
    o.yes = true;
    std::FILE* null = std::fopen("/dev/null", "r+");
    const int status = cli::RunUndo(o, null, null, null);
    std::fclose(null);
    return status;
  }
  // Types into the viewer's first byte and saves with a yes.
  void EditAndSave(const std::string& hex) { host.Type(hex).Click(22, 74).Click(11, 35); }

  ScratchDir dir;
  std::string image;
  std::string journals;
};

TEST_F(JournalScreensTest, ViewerSaveIsUndoneByteForByte) {
  pc::JournalDisk& disk = AttachImage();
  const uint32_t before = Sum(ReadFile(image));
  EditAndSave("A5");
  Run([] {
    double sector = 0;
    app::SectorViewer(sector);
  });
  const std::string written = ReadFile(image);
  EXPECT_NE(Sum(written), before);
  EXPECT_EQ(static_cast<uint8_t>(written[0]), 0xA5);
  ASSERT_FALSE(disk.JournalPath().empty());
  EXPECT_EQ(Undo(disk.JournalPath()), 0);
  EXPECT_EQ(Sum(ReadFile(image)), before);
}

TEST_F(JournalScreensTest, ViewerSaveTheJournalCannotTakeIsRefusedWithANotice) {
  WriteFile(journals, "not a directory");
  AttachImage();
  const std::string before = ReadFile(image);
  std::string notice;
  EditAndSave("FF");
  host.Check([&](pc::Machine&) { notice = Text(9, 1, 80); }).Click(11, 38);
  Run([] {
    double sector = 7;
    app::SectorViewer(sector);
  });
  EXPECT_NE(notice.find("No undo journal: sector 7 not written"), std::string::npos) << notice;
  EXPECT_EQ(ReadFile(image), before);
}

}  // namespace
