/*
 * Plays clicks and keys into the sector save dialog on a headless host and judges it by the screen
 * cells, the transfer requests and the bytes left on the disk or in files. Input and Check
 * callbacks are queued first and take effect in that order once Run starts the dialog; a callback
 * copies what it sees into locals, which are tested after Run. Run gives true when the dialog has
 * returned and false when the script ends with it still open, so tests that never leave the dialog
 * expect false. Rows and columns are fixed numbers here, so moving a field in the dialog means
 * changing them too.
 */
#include "app/transfers/save_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/labels.h"
#include "app/transfers/transfers.h"
#include "sparse_disk.h"
#include "transfer_fixture.h"

namespace {

namespace labels = app::labels;

// The fixture's machine carries one 200-sector disk. Tests that loop over transfers build a fresh
// machine for each case instead, so that what one case writes cannot reach the next.
class SaveDialogTest : public transfer_testing::TransferTest {
 protected:
  void SetUp() override { AttachPatternDisk(200); }
  // Cells of the window with its shadow: rows 4..18, columns 18..64.
  std::vector<uint8_t> WindowArea() const {
    // 15 rows of 47 cells give 705 characters, each followed by its attribute, so comparing two of
    // these vectors catches a change of colour as well as of text.
    std::vector<uint8_t> cells;
    for (int r = 4; r <= 18; ++r) {
      for (int c = 18; c <= 64; ++c) {
        cells.push_back(Char(r, c));
        cells.push_back(Attr(r, c));
      }
    }
    return cells;
  }
  // Text takes one cell per byte, so the byte length is also the number of cells whose attribute
  // must match. The characters are compared first, and one cell in another colour is enough to
  // fail.
  bool Shows(int row, int column, std::string_view text, int attribute) const {
    if (Text(row, column, static_cast<int>(text.size())) != text) return false;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      if (Attr(row, column + i) != attribute) return false;
    }
    return true;
  }
  // Clicks a field and types into it; text ends with '\r' or Esc.
  void Edit(int row, int column, const std::string& text) { host.Click(row, column).Type(text); }
  // Column 30 falls inside the save button, whose six cells start at column 28; the leave button's
  // start at 46.
  void ClickSave() { host.Click(16, 30); }
};

TEST_F(SaveDialogTest, OpensWithItsLayoutAndDefaults) {
  bool drawn = false;
  host.Check([&](pc::Machine&) {
    // An option label begins with its three-cell mark at column 19, so the cells from column 22
    // are compared with the label from byte 3; the mark's middle cell, column 20, changes with the
    // choice. In row 7 a separately coloured block covers columns 24 to 27, so the label is
    // compared up to byte 5 and again from byte 9, which is column 28. The end shown is 0 because
    // start 0 plus count 1, less 1, is 0.
    drawn =
        Shows(4, 36, labels::kSaveTitle.chinese(), 0x7C) && Shows(5, 19, "[", 0x7C) &&
        Text(5, 22, 10) == std::string(labels::kOptionToFile.chinese()).substr(3) &&
        Shows(5, 32, labels::kFileBlock1.chinese(), 0x70) &&
        Text(6, 19, 17) == std::string(labels::kOptionToSectors.chinese()) &&
        Text(7, 19, 17).substr(0, 5) ==
            std::string(labels::kOptionFromFile.chinese()).substr(0, 5) &&
        Shows(7, 24, labels::kFileBlock1.chinese(), 0x70) &&
        Text(7, 28, 10) == std::string(labels::kOptionFromFile.chinese()).substr(9) &&
        Shows(9, 19, labels::kCountFieldLabel.chinese(), 0x7C) && Shows(9, 38, " 1      ", 0x07) &&
        Shows(10, 19, labels::kStartFieldLabel.chinese(), 0x7C) &&
        Shows(10, 30, " 0        ", 0x20) &&
        Shows(11, 19, labels::kEndFieldLabel.chinese(), 0x7C) && Shows(11, 32, " 0", 0x70) &&
        Shows(13, 19, labels::kSaveToLabel.chinese(), 0x7C) &&
        Shows(13, 26, "C:\\Hdboot.dat       ", 0x07) && Shows(5, 20, "\x07", 0x70) &&
        Shows(6, 20, " ", 0x7C) && Text(16, 28, 6) == std::string(labels::kSaveButton.chinese()) &&
        Text(16, 46, 6) == std::string(labels::kLeaveButton.chinese());
  });
  EXPECT_FALSE(Run(app::SectorSaveDialog));
  EXPECT_TRUE(drawn);
}

TEST_F(SaveDialogTest, OptionsChangeTheTargetLineAndShareOneFileName) {
  bool sectorLine = false, fileLine = false, nameShared = false, sameAgain = false;
  host.Click(6, 21).Check([&](pc::Machine&) {
    // The file name field covers columns 26 to 45 and the sector field ends at column 39, so
    // blanks in the window's colour from column 41 show that the longer field was wiped. The
    // option left behind loses its mark but keeps attribute 0x70, unlike the 0x7C of one not yet
    // chosen.
    sectorLine = Shows(13, 19, labels::kSaveToSectorLabel.chinese(), 0x7C) &&
                 Shows(13, 30, " 1        ", 0x20) && Shows(6, 20, "\x07", 0x70) &&
                 Shows(5, 20, " ", 0x70) && Shows(13, 41, std::string(20, ' '), 0x7C);
  });
  host.Click(5, 20).Check([&](pc::Machine&) {
    fileLine = Shows(13, 19, labels::kSaveToLabel.chinese(), 0x7C) &&
               Shows(13, 26, "C:\\Hdboot.dat", 0x07) && Shows(5, 20, "\x07", 0x70);
  });
  // The name is typed under the first option and must turn up under the third, as both use the
  // same one.
  Edit(13, 27, "d.img\r");
  host.Click(7, 22).Check([&](pc::Machine&) {
    nameShared = Shows(13, 19, labels::kFileNameLabel.chinese(), 0x70) &&
                 Shows(13, 26, "d.img               ", 0x07) && Shows(7, 20, "\x07", 0x70);
  });
  std::vector<uint8_t> before;
  host.Check([&](pc::Machine&) { before = WindowArea(); });
  // Choosing the option that is already chosen must leave every cell of the window as it was,
  // colours included.
  host.Click(7, 20).Check([&](pc::Machine&) { sameAgain = WindowArea() == before; });
  EXPECT_FALSE(Run(app::SectorSaveDialog));
  EXPECT_TRUE(sectorLine);
  EXPECT_TRUE(fileLine);
  EXPECT_TRUE(nameShared);
  EXPECT_TRUE(sameAgain);
}

TEST_F(SaveDialogTest, TheEndSectorFollowsCountAndStart) {
  std::string end1, end2, end3;
  // The end is start + count - 1: 5 + 100 - 1 = 104, then 7 + 100 - 1 = 106.
  Edit(9, 39, "100\r");
  Edit(10, 31, "5\r");
  host.Check([&](pc::Machine&) { end1 = Text(11, 32, 5); });
  // A typed value replaces the old one, so this makes 7 and not 57.
  Edit(10, 31, "7\r");
  host.Check([&](pc::Machine&) { end2 = Text(11, 32, 5); });
  // Letters make the count 0, and the end becomes 7 + 0 - 1 = 6.
  Edit(9, 39, "abc\r");
  host.Check([&](pc::Machine&) { end3 = Text(11, 32, 5) + Text(9, 38, 3); });
  EXPECT_FALSE(Run(app::SectorSaveDialog));
  EXPECT_EQ(end1, " 104 ");
  EXPECT_EQ(end2, " 106 ");
  EXPECT_EQ(end3, " 6    0 ");  // the shorter value leaves no digit of the longer one
}

// A restore writes the whole file from its start, whatever the count says: the end shown
// is the file's last sector there, blank for a file that cannot be measured.
TEST_F(SaveDialogTest, TheEndOfARestoreIsTheFilesLastSector) {
  disk_testing::ScratchDir dir;
  machine.dosDrives().driveC = dir.path().string();
  // 100 sectors in the file against a count of 101 keep the two rules apart: from sector 50 the
  // file ends at 149, while the count would end at 150.
  disk_testing::WriteFile(dir.File("Hdboot.dat"), disk_testing::SectorsBytes(0, 100));
  // 700 bytes are one sector and 188 bytes over, so this file has no whole number of sectors and
  // its end stays blank, like that of the missing one.
  disk_testing::WriteFile(dir.File("part.img"), std::string(700, 'x'));
  std::vector<std::string> ends;
  const auto end = [&](pc::Machine&) { ends.push_back(Text(11, 32, 6)); };
  Edit(9, 39, "101\r");
  Edit(10, 31, "900\r");
  // 900 + 100 - 1 = 999 is shown although the disk has 200 sectors; the end line is plain
  // arithmetic and does not check the disk's size.
  host.Click(7, 20).Check(end);
  Edit(10, 31, "50\r");
  host.Check(end);
  for (const char* name : {"gone.img\r", "part.img\r", "C:\\Hdboot.dat\r"}) {
    Edit(13, 27, name);
    host.Check(end);
  }
  host.Click(5, 20).Check(end);  // a save again: its count decides
  EXPECT_FALSE(Run(app::SectorSaveDialog));
  EXPECT_EQ(ends,
            (std::vector<std::string>{" 999  ", " 149  ", "      ", "      ", " 149  ", " 150  "}));
}

TEST_F(SaveDialogTest, EscInAFieldBlocksSaveUntilAnEditEndsWithEnter) {
  // This one starts as true so that the test also fails if the callback that clears it is never
  // reached.
  bool ranAfterEsc = true, doneShown = false, stillOpen = false;
  std::vector<uint8_t> screenBefore;
  bool restored = false;
  host.Check([&](pc::Machine&) {});
  host.Click(6, 21);  // sectors to sectors, target 1
  Edit(9, 39, "4\x1b");
  ClickSave();
  host.Check([&](pc::Machine&) { ranAfterEsc = !spy().requests.empty(); });
  // An edit ended with Enter lifts the block, and the same save button now copies three sectors.
  Edit(9, 39, "3\r");
  ClickSave();
  host.Check([&](pc::Machine&) {
    doneShown = Shows(14, 19, labels::kSaveDone.chinese(), 0x7C) &&
                Text(14, 42, 20) == " 3 sectors" + std::string(10, ' ');
  });
  // A letter, a space and the Up key must not dismiss the completion message; the Enter after them
  // does, and the dialog returns with it.
  host.Type("x ").Extended(72).Check(
      [&](pc::Machine&) { stillOpen = Shows(14, 19, labels::kSaveDone.chinese(), 0x7C); });
  host.Enter();
  bool returned = false;
  const bool ran = Run([&] {
    // The window's area is read inside Run, just before the dialog draws and again once it has
    // returned, to show that the screen beneath is put back.
    screenBefore = WindowArea();
    app::SectorSaveDialog();
    returned = true;
    restored = WindowArea() == screenBefore;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ranAfterEsc);
  EXPECT_TRUE(doneShown);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(memory_->bytes() == CopiedImage(200, 0, 3, 1));
}

TEST_F(SaveDialogTest, EscOrLeaveClosesAfterTheTransferAndLeaveAloneDoesNothing) {
  struct Case {
    const char* what;
    std::function<void(host::headless::HeadlessHost&)> leave;
    bool transfer;
  } cases[] = {
      {"Esc", [](host::headless::HeadlessHost& h) { h.Esc(); }, true},
      {"click", [](host::headless::HeadlessHost& h) { h.Click(16, 48); }, true},
      {"leave first", [](host::headless::HeadlessHost&) {}, false},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    host::headless::HeadlessHost& h = m.host;
    storage::MemoryDisk& memory = m.Attach(disk_testing::PatternDisk(200));
    txtmode::ToolkitInit();
    h.Click(6, 21);
    if (k.transfer) h.Click(16, 30);
    k.leave(h);
    // In the last case leave is clicked with no transfer before it, so the disk must not hold the
    // copy.
    if (!k.transfer) h.Click(16, 48);
    EXPECT_TRUE(m.Run(app::SectorSaveDialog)) << k.what;
    EXPECT_EQ(memory.bytes() == CopiedImage(200, 0, 1, 1), k.transfer) << k.what;
  }
}

// The whole dialog by keys: Tab over options, fields and buttons, Space on an option, a
// typed digit opens the focused field, Enter on a button, Esc leaves. The focus starts on
// the first option, so an Enter at once starts nothing.
TEST_F(SaveDialogTest, KeysReachEveryOptionFieldAndButton) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string keys;
    bool copied;  // sectors 0..2 onto 5..7
  } cases[] = {
      {"a copy by keys", "\t \t\t\t3\r\t\t5\r\t\r\r", true},
      {"Esc at once", "\x1b", false},
      {"Enter at once chooses the first option", "\r\x1b", false},
      {"Shift+Tab from the first option is leave", "\0\x0F\r"s, false},
      {"Right from save is leave", "\t \t\t\t3\r\t\t5\r\t\0M\r"s, false},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    storage::MemoryDisk& memory = m.Attach(disk_testing::PatternDisk(200));
    txtmode::ToolkitInit();
    testing_support::PressKeys(m.host, k.keys);
    EXPECT_TRUE(m.Run(app::SectorSaveDialog)) << k.what;
    EXPECT_EQ(memory.bytes() == CopiedImage(200, 0, 3, 5), k.copied) << k.what;
    // With the line above, this leaves two outcomes: the exact copy, or a disk with no byte
    // changed.
    EXPECT_EQ(memory.bytes() == disk_testing::DiskBytes(200), !k.copied) << k.what;
  }
}

// The fourth option rescues the whole disk into the named file, whatever the count and
// start say, beside its map; the rescue screen shows how it ended until Esc.
TEST_F(SaveDialogTest, TheRescueOptionRescuesTheWholeDiskIntoTheFile) {
  disk_testing::ScratchDir dir;
  machine.dosDrives().driveC = dir.path().string();
  bool chosen = false;
  std::string ended;
  host.Click(8, 21).Check([&](pc::Machine&) {
    chosen = Shows(8, 19, "[", 0x7C) && Shows(8, 20, "\x07", 0x70) &&
             Text(8, 22, 27) == std::string(labels::kOptionRescue.chinese()).substr(3) &&
             Shows(13, 19, labels::kSaveToLabel.chinese(), 0x7C) && Shows(5, 20, " ", 0x70);
  });
  Edit(13, 27, "C:\\r.img\r");
  ClickSave();
  // The later of these look at the rescue screen's summary, while it waits to be left.
  for (int i = 0; i < 40; ++i) host.Check([&](pc::Machine&) { ended = Text(8, 4, 40); });
  host.Esc();
  EXPECT_TRUE(Run(app::SectorSaveDialog));
  EXPECT_TRUE(chosen);
  EXPECT_EQ(ended.substr(0, 31), "rescued 102 kB of 102 kB (200 s") << ended;
  const std::string image = disk_testing::ReadFile(dir.File("r.img"));
  const std::vector<uint8_t> disk = disk_testing::DiskBytes(200);
  EXPECT_TRUE(image == std::string(disk.begin(), disk.end()));
  const std::string map = disk_testing::ReadFile(dir.File("r.img.map"));
  // 200 sectors of 512 bytes are 102400 bytes, 0x19000, so a single finished block from 0 covers
  // the whole disk.
  EXPECT_NE(map.find("\n0x00000000  0x00019000  +\n"), std::string::npos) << map;
  // Without a request the loop below would pass having checked nothing.
  EXPECT_TRUE(spy().requests.size() > 0);
  for (const auto& r : spy().requests) EXPECT_FALSE(r.write);
}

}  // namespace

namespace {

// A refusal replaces the completion text; a line too long for the window breaks after its
// first colon.
TEST(SaveDialogMessages, ARefusalIsShownInPlaceOfTheCompletion) {
  testing_support::BoundMachine m;
  host::headless::HeadlessHost& h = m.host;
  // Valid sectors end at 3999999999, so the start typed below is the first one outside. It is
  // above the signed 32-bit range, and the number has to come through whole.
  m.AttachDisk(std::make_unique<testing_support::SparseDisk>(4000000000, storage::DiskGeometry{}));
  txtmode::ToolkitInit();
  std::string row14, row15;
  h.Click(6, 21).Click(10, 31).Type("4000000000\r").Click(16, 30).Check([&](pc::Machine&) {
    row14 = m.Text(14, 19, 43);
    row15 = m.Text(15, 19, 43);
  });
  h.Enter();
  EXPECT_TRUE(m.Run(app::SectorSaveDialog));
  // The line read is 43 cells wide and the two parts joined by a space would need 45, hence the
  // break. The trailing blanks show that no older text is left on either row.
  EXPECT_EQ(row14, "Outside the disk:" + std::string(26, ' '));
  EXPECT_EQ(row15, "valid sectors 0..3999999999" + std::string(16, ' '));
}

}  // namespace
