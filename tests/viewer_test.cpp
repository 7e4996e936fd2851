// The sector viewer on the headless host: stepping by LBA and by CHS unit, the field
// entries, its pull-down menu, saving, and what it says about disk errors and sectors
// outside the disk.

#include "app/viewer/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/labels.h"
#include "app/shell/shell.h"
#include "app/viewer/sector_grid.h"
#include "disk_fixture.h"
#include "pc/host.h"
#include "sparse_disk.h"
#include "storage/disk_fault.h"
#include "storage/disk_image.h"
#include "txtmode/screen.h"

namespace {

using app::ViewerState;
using testing_support::SparseDisk;
using namespace std::string_literals;

// 1024 cylinders of 255 heads and 63 sectors.
constexpr uint64_t kTotal = 1024ull * 255 * 63;
constexpr int64_t kCylinder = 255 * 63;

// A machine of its own for one case of a table, with the disk attached and the screen
// started.
struct Rig : testing_support::BoundMachine {
  explicit Rig(std::unique_ptr<storage::DiskDevice> disk) {
    AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
  }
  // Runs the viewer on sector: its result, or nothing when the script ran out in it.
  std::optional<int> View(double sector) {
    std::optional<int> choice;
    Run([&] { choice = app::SectorViewer(sector); });
    return choice;
  }
  std::string Row(int row) const { return Text(row, 1, 80); }
  // Records the notice row at this point of the script, then answers the notice.
  void TakeNotice(std::string& notice) {
    host.Check([this, &notice](pc::Machine&) { notice = Row(9); }).Click(11, 38);
  }
  int64_t Shown() { return app::CurrentViewerState().currentLba; }
};

std::unique_ptr<SparseDisk> StandardDisk(uint64_t sectors = kTotal,
                                         storage::DiskGeometry g = {1024, 255, 63}) {
  return std::make_unique<SparseDisk>(sectors, g);
}

using testing_support::Contains;

// A disk that notes what the program asks of it: each read and write with its first
// sector, and each request to make the writes durable. A program that reads it over and
// over never waits for input, so the script could not go on: the disk stops it instead.
class LoggingDisk : public SparseDisk {
 public:
  LoggingDisk() : SparseDisk(kTotal, {1024, 255, 63}) {}
  uint8_t Commit() override {
    log.push_back("commit");
    return SparseDisk::Commit();
  }
  std::vector<std::string> log;

 protected:
  void Requested(bool write, uint64_t lba, uint32_t) override {
    if (!write && ++reads_ > 100) throw pc::ProgramStopped("read over and over");
    log.push_back((write ? "write " : "read ") + std::to_string(lba));
  }

 private:
  int reads_ = 0;
};

class ViewerTest : public testing_support::MachineTest {
 protected:
  SparseDisk& Disk(uint64_t sectors = kTotal, storage::DiskGeometry g = {1024, 255, 63}) {
    return Attach(std::make_unique<SparseDisk>(sectors, g));
  }
  template <typename D>
  D& Attach(std::unique_ptr<D> disk) {
    D& d = *disk;
    machine.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    return d;
  }
  ViewerState& State() { return app::CurrentViewerState(); }
  // Runs the viewer on sector: its result, or nothing when the script ran out in it.
  std::optional<int> View(double sector) {
    std::optional<int> choice;
    Run([&] { choice = app::SectorViewer(sector); });
    return choice;
  }
  // A row-24 field as shown, without its trailing blanks.
  std::string Field(int column, int width) const {
    std::string s = Text(24, column, width);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  void TakeNotice(std::string& notice) {
    host.Check([this, &notice](pc::Machine&) { notice = Text(9, 1, 80); }).Click(11, 38);
  }

  // The viewer's controls.
  void ToChs() { host.Click(18, 74); }
  void ToHex() { host.Click(20, 74); }
  void Unit(int row) { host.Click(row, 74); }  // 12 head, 14 cylinder, 16 sector
  void Next() { host.Click(24, 47); }
  void Previous() { host.Click(24, 37); }
  void Type(int column, const std::string& text) { host.Click(24, column).Type(text); }
  void Save(bool yes) { host.Click(22, 74).Click(11, yes ? 35 : 43); }
  void OpenMenu() { host.Click(25, 3); }
  // Records the sector shown at this point of the script.
  void Note(int64_t& shown) {
    host.Check([this, &shown](pc::Machine&) { shown = State().currentLba; });
  }
};

TEST_F(ViewerTest, StepsByLbaWrapAtTheExactEndAndStopAtZero) {
  // 2^24 + 1 sectors: single precision would make 2^24 - 1 the last one.
  Disk(16777217, {1044, 255, 63});
  int64_t afterNext = 0, afterWrap = 0, afterPrevious = 0, afterPgDn = 0;
  Next();
  Note(afterNext);
  Next();
  Note(afterWrap);
  Previous();
  Note(afterPrevious);
  host.Extended(81).Extended(81);  // PgDn twice: to the sector's end, then on
  Note(afterPgDn);
  host.Extended(73).Extended(73);  // PgUp twice: to its start, then back
  EXPECT_FALSE(View(16777215).has_value());
  EXPECT_EQ(afterNext, 16777216);
  EXPECT_EQ(afterWrap, 0);
  EXPECT_EQ(afterPrevious, 0);
  EXPECT_EQ(afterPgDn, 1);
  EXPECT_EQ(State().currentLba, 0);
  EXPECT_EQ(Field(64, 14), "0");
}

TEST_F(ViewerTest, ChsStepsByUnitStopAtBothEnds) {
  struct Case {
    const char* name;
    int64_t from;
    int unitRow;  // 0: the unit CHS mode starts with, the sector
    bool next;
    int64_t to;
    uint64_t sectors = kTotal;
  } cases[] = {
      {"sector 63 wraps to 1", 62, 0, true, 0},
      {"sector 1 wraps to 63", 63, 0, false, 125},
      {"by head", 100, 12, true, 163},
      {"by head past 0", 10, 12, false, 0},
      {"by head past the end", kTotal - 1, 12, true, kTotal - 1},
      {"by cylinder", 100, 14, true, 100 + kCylinder},
      {"by cylinder past the end", kTotal - 100, 14, true, kTotal - 1},
      {"by cylinder past 0", kCylinder - 1, 14, false, 0},
      // The disk ends 32 sectors into its last track.
      {"short last track: sector 1 back to its last", kTotal - 63, 0, false, kTotal - 32,
       kTotal - 31},
      {"short last track: its last on to sector 1", kTotal - 32, 0, true, kTotal - 63, kTotal - 31},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(StandardDisk(k.sectors));
    rig.host.Click(18, 74);  // to CHS
    if (k.unitRow != 0) rig.host.Click(k.unitRow, 74);
    rig.host.Click(24, k.next ? 47 : 37);
    EXPECT_FALSE(rig.View(static_cast<double>(k.from)).has_value());
    EXPECT_EQ(rig.Shown(), k.to);
  }
}

TEST_F(ViewerTest, FieldEntriesInBothModesAndRadices) {
  struct Case {
    const char* name;
    bool chs, hex;
    int column;  // clicked on row 24: 64 sector, 6 head, 20 cylinder
    std::string typed;
    int64_t to;
    uint64_t sectors = kTotal;
  } cases[] = {
      // From L = 100: cylinder 0, head 1, sector 38.
      {"cylinder 2", true, false, 20, "2\r", 2 * kCylinder + 100},
      {"head 7", true, false, 6, "7\r", 37 + 7 * 63},
      {"sector 70, at most 63", true, false, 64, "70\r", 125},
      {"head 1F in hex", true, true, 6, "1F\r", 37 + 31 * 63},
      {"LBA 10 in hex", false, true, 64, "10\r", 16},
      {"an LBA typed into the head field", false, false, 6, "5000\r", 5000},
      {"no number is sector 0", false, false, 64, "x\r", 0},
      {"Esc keeps the sector", true, false, 20, "3\x1b", 100},
      {"Esc keeps it in LBA mode", false, false, 64, "7\x1b", 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(StandardDisk());
    if (k.chs) rig.host.Click(18, 74);
    if (k.hex) rig.host.Click(20, 74);
    rig.host.Click(24, k.column).Type(k.typed);
    EXPECT_FALSE(rig.View(100).has_value());
    EXPECT_EQ(rig.Shown(), k.to);
  }
}

TEST_F(ViewerTest, ChsFieldsShowTheAddressAndStayAfterLeavingChs) {
  Disk();
  std::string head, cylinder, sector, hexHead;
  ToChs();
  host.Check([&](pc::Machine&) {
    head = Field(5, 6);
    cylinder = Field(19, 6);
    sector = Field(64, 14);
  });
  ToHex();
  host.Check([&](pc::Machine&) { hexHead = Field(5, 6); });
  ToChs();  // back to LBA
  EXPECT_FALSE(View(2 * kCylinder + 17 * 63 + 40).has_value());
  EXPECT_EQ(head, "17");
  EXPECT_EQ(cylinder, "2");
  EXPECT_EQ(sector, "41");
  EXPECT_EQ(hexHead, "11");
  EXPECT_EQ(Text(24, 56, 3), "LBA");
  EXPECT_EQ(Field(64, 14), "81D9");  // 33241, still in hexadecimal
  EXPECT_EQ(Field(5, 6), "11");      // the last CHS values stay
  EXPECT_EQ(Attr(24, 5), 0x20);
}

TEST_F(ViewerTest, EntryIsAlwaysLbaAndDecimalWhileTheViewPersists) {
  Disk();
  State().addressMode = app::kAddressChs;
  State().radix = app::kRadixHex;
  State().topOffset = 208;
  State().cursorRow = 4;
  State().cursorColumn = 8;
  EXPECT_FALSE(View(255).has_value());
  EXPECT_EQ(Text(24, 56, 8), std::string(app::labels::kLbaSectorLabel.chinese()));
  EXPECT_EQ(Field(64, 14), "255");
  EXPECT_EQ(Text(2, 36, 5), "10 11");
  EXPECT_EQ(Text(4, 1, 4), " 208");
  EXPECT_EQ(machine.video().cursor.row, 3 + 4);
  EXPECT_EQ(machine.video().cursor.column, 4 + 8);
}

TEST_F(ViewerTest, MenuItemsLeaveOrStayAndUnsavedChangesAreDropped) {
  struct Case {
    const char* name;
    std::string keys;  // in the open menu
    std::optional<int> result;
  } cases[] = {
      {"Esc stays", "\x1b"s, std::nullopt}, {"its own item stays", "\0P\r"s, std::nullopt},
      {"disk information", "\r"s, 1},       {"save sectors", "\0P\0P\r"s, 3},
      {"search", "\0H\0H\r"s, 4},           {"end", "\0H\r"s, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto disk = StandardDisk();
    disk->sectors[7].fill(0x11);
    Rig rig(std::move(disk));
    // The rows under the menu and its shadow, columns 2..16.
    auto under = [&] {
      std::string s;
      for (int r = 17; r <= 24; ++r) s += rig.Row(r).substr(1, 15);
      return s;
    };
    std::string before;
    rig.host.Type("9").Check([&](pc::Machine&) { before = under(); });
    rig.host.Click(25, 3);
    for (size_t i = 0; i < k.keys.size(); ++i) {
      if (k.keys[i] == '\0') {
        rig.host.Extended(static_cast<uint8_t>(k.keys[++i]));
      } else {
        rig.host.Key(
            {static_cast<uint8_t>(k.keys[i]), k.keys[i] == '\r' ? uint8_t{0x1C} : uint8_t{0x01}});
      }
    }
    EXPECT_EQ(rig.View(7), k.result);
    if (k.result == 5) continue;  // the program ends over the menu
    EXPECT_EQ(under(), before);
    // Staying reads the sector afresh: the typed 9 is gone.
    const bool stays = !k.result.has_value();
    EXPECT_EQ(rig.Row(4).substr(5, 2), stays ? "11" : "91");
  }
}

// A press on the title row opens the menu once the button is up again, and the menu stays
// until it is answered: the sector is read again only after that.
TEST_F(ViewerTest, APressOnTheTitleRowOpensTheMenuOnItsRelease) {
  auto owned = std::make_unique<LoggingDisk>();
  owned->sectors[7].fill(0x11);
  LoggingDisk& disk = Attach(std::move(owned));
  const std::string firstItem(app::labels::kShowInfoItem.chinese());
  std::vector<bool> open;
  std::vector<std::ptrdiff_t> reads;
  auto look = [&](pc::Machine&) {
    open.push_back(Attr(18, 3) == 0x0F &&
                   Text(18, 3, static_cast<int>(firstItem.size())) == firstItem);
    reads.push_back(std::count(disk.log.begin(), disk.log.end(), "read 7"));
  };
  host.MoveTo(1, 40).Press().Wait(100).Check(look);  // still held
  host.Release().Check(look).Wait(100).Check(look);
  host.Esc().Check(look);
  EXPECT_FALSE(View(7).has_value());
  EXPECT_EQ(open, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(reads, (std::vector<std::ptrdiff_t>{1, 1, 1, 2}));
  EXPECT_EQ(Text(18, 6, 5), "11 11");  // the grid over the menu's place again
  EXPECT_EQ(Attr(18, 6), 0x17);
}

TEST_F(ViewerTest, SaveWritesOnlyAfterYesAndMakesTheWriteDurable) {
  LoggingDisk& disk = Attach(std::make_unique<LoggingDisk>());
  disk.sectors[9].fill(0x22);
  host.Type("A");
  Save(false);
  int64_t shown = -1;
  Note(shown);
  EXPECT_FALSE(View(9).has_value());
  EXPECT_EQ(disk.sectors[9][0], 0x22);
  EXPECT_EQ(disk.sectors.size(), 1u);
  EXPECT_EQ(disk.log, (std::vector<std::string>{"read 9", "read 9"}));
  EXPECT_EQ(Text(4, 6, 2), "22");  // shown as read again
  EXPECT_EQ(shown, 9);

  disk.log.clear();
  State().cursorColumn = 1;
  host.Type("A5").Extended(77).Type("0");
  Save(true);
  EXPECT_FALSE(View(9).has_value());
  // Durable before the sector is shown as written.
  EXPECT_EQ(disk.log, (std::vector<std::string>{"read 9", "write 9", "commit", "read 9"}));
  EXPECT_EQ(disk.sectors[9][0], 0xA5);
  EXPECT_EQ(disk.sectors[9][1], 0x20);
  EXPECT_EQ(disk.sectors[9][2], 0x22);
  EXPECT_EQ(Text(4, 6, 5), "A5 20");  // as read back from the disk
  EXPECT_EQ(Attr(4, 6), 0x17);
}

TEST_F(ViewerTest, SectorsOutsideTheDiskAreRefusedAndTheViewStays) {
  struct Case {
    const char* name;
    int64_t from;
    bool chs;
    int column;
    std::string typed;
    const char* notice;
  } cases[] = {
      {"LBA at the end", 500, false, 64, "1000\r", "Sector 1000 is outside the disk (0..999)"},
      {"LBA past 2^32", 500, false, 64, "4294967296\r",
       "Sector 4294967296 is outside the disk (0..999)"},
      {"LBA below 0", 500, false, 64, "-1\r", "Sector -1 is outside the disk (0..999)"},
      // 16 heads of 10 sectors; L = 500 is cylinder 3, head 2, sector 1.
      {"CHS cylinder below 0", 500, true, 20, "-4\r", "Sector -620 is outside the disk (0..999)"},
      {"CHS sector below the disk", 500, true, 64, "-600\r",
       "Sector -101 is outside the disk (0..999)"},
      // L = 540 is head 6: cylinder 6 has only heads 0..3 on the disk.
      {"CHS past the partial last cylinder", 540, true, 20, "6\r",
       "Sector 1020 is outside the disk (0..999)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(StandardDisk(1000, {7, 16, 10}));
    if (k.chs) rig.host.Click(18, 74);
    rig.host.Click(24, k.column).Type(k.typed);
    std::string notice;
    rig.TakeNotice(notice);
    EXPECT_FALSE(rig.View(static_cast<double>(k.from)).has_value());
    EXPECT_TRUE(Contains(notice, k.notice)) << notice;
    // Every read since was of the same sector.
    EXPECT_EQ(rig.Shown(), k.from);
  }
}

// A disk's cylinder count leaves out a last cylinder the disk only partly fills (a small
// image has none at all), yet its sectors are there: the cylinder field reaches them.
TEST_F(ViewerTest, TheCylinderFieldReachesAPartlyFilledLastCylinder) {
  struct Case {
    const char* name;
    uint64_t sectors;
    storage::DiskGeometry geometry;
    std::string typed;
    int64_t to;
  } cases[] = {
      {"cylinder 0 of a disk short of one", 2048, {0, 255, 63}, "0\r", 100},
      {"past the only cylinder", 2048, {0, 255, 63}, "9\r", 100},
      {"the partly filled second", kCylinder + 8000, {1, 255, 63}, "1\r", kCylinder + 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(StandardDisk(k.sectors, k.geometry));
    rig.host.Click(18, 74);  // to CHS
    rig.host.Click(24, 20).Type(k.typed);
    std::string row9;
    rig.host.Check([&](pc::Machine&) { row9 = rig.Row(9); });
    EXPECT_FALSE(rig.View(100).has_value());
    EXPECT_EQ(rig.Shown(), k.to);
    EXPECT_FALSE(Contains(row9, "outside")) << row9;
  }
}

TEST_F(ViewerTest, AStartSectorOutsideTheDiskIsRefusedBeforeAnyRead) {
  Disk(1000, {7, 16, 10});
  std::string notice;
  TakeNotice(notice);
  machine.recorder().Start();
  EXPECT_EQ(View(1000), -1);
  EXPECT_TRUE(Contains(notice, "Sector 1000 is outside the disk (0..999)")) << notice;
  for (const pc::InterruptCall& c : machine.recorder().Calls()) {
    EXPECT_FALSE(c.number == 0x13 && c.in.ax == 0x4200);
  }
}

TEST_F(ViewerTest, SectorsPast2To31AreAddressedExactly) {
  SparseDisk& disk = Disk(1ull << 33, {534698, 255, 63});
  const int64_t far = (int64_t{1} << 32) + 5;
  disk.sectors[far].fill(0x5A);
  Type(64, "4294967301\r");
  int64_t shown = 0;
  Note(shown);
  host.Type("1");
  Save(true);
  EXPECT_FALSE(View(0).has_value());
  EXPECT_EQ(shown, far);
  EXPECT_EQ(Field(64, 14), "4294967301");
  EXPECT_EQ(disk.sectors[far][0], 0x1A);
  EXPECT_EQ(disk.sectors.count(5), 0u);  // not the sector its low 32 bits name
}

TEST_F(ViewerTest, AGeometryWithoutSectorsPerTrackStaysFinite) {
  Disk(1000, {0, 16, 0});
  ToChs();
  Next();  // by sector: one sector a track stands in, so it stays
  Unit(12);
  Next();  // by head: one sector on
  EXPECT_FALSE(View(40).has_value());
  EXPECT_EQ(State().currentLba, 41);
  EXPECT_EQ(Field(5, 6), "9");
  EXPECT_EQ(Field(19, 6), "2");
  EXPECT_EQ(Field(64, 14), "1");
}

// Faults on a real image file: nothing but the intended sector may ever change.
std::string MakeImage(const disk_testing::ScratchDir& dir) {
  const std::string path = dir.File("disk.img");
  disk_testing::WriteFile(path, disk_testing::SectorsBytes(0, 64));
  return path;
}

TEST_F(ViewerTest, AnUnreadableSectorIsNamedAndShowsZeros) {
  disk_testing::ScratchDir dir;
  const std::string path = MakeImage(dir);
  storage::FaultPlan plan;
  plan.readErrors = {5};
  machine.AttachDisk(
      std::make_unique<storage::FaultDisk>(storage::OpenImageFile(path, false).disk, plan));
  txtmode::ToolkitInit();
  const std::string before = disk_testing::ReadFile(path);
  std::string notice;
  TakeNotice(notice);
  EXPECT_FALSE(View(5).has_value());
  EXPECT_TRUE(Contains(notice, "Read error: sector 5 (status 04h)")) << notice;
  EXPECT_EQ(Text(4, 6, 5), "00 00");
  EXPECT_EQ(Text(4, 54, 16), std::string(16, '\0'));
  EXPECT_EQ(disk_testing::ReadFile(path), before);
}

// The zeros a failed read leaves are not the sector: saving them is refused, unless the
// person typed over them, who then means what the grid shows.
TEST_F(ViewerTest, ASectorThatWasNotReadIsWrittenOnlyAfterTyping) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "not typed");
    disk_testing::ScratchDir dir;
    const std::string path = MakeImage(dir);
    storage::FaultPlan plan;
    plan.readErrors = {5};
    Rig rig(std::make_unique<storage::FaultDisk>(storage::OpenImageFile(path, false).disk, plan));
    std::string readNotice, saveNotice;
    rig.TakeNotice(readNotice);
    if (typed) {
      rig.host.Type("FF").Click(22, 74).Click(11, 35);
    } else {
      // Yes, were there a question; then the notice's button.
      rig.host.Click(22, 74).Check([&](pc::Machine&) { saveNotice = rig.Row(9); });
      rig.host.Click(11, 35).Click(11, 38);
    }
    EXPECT_FALSE(rig.View(5).has_value());
    std::string expected = disk_testing::SectorsBytes(0, 64);
    if (typed) expected.replace(5 * 512, 512, "\xFF" + std::string(511, '\0'));
    EXPECT_TRUE(disk_testing::ReadFile(path) == expected);
    if (!typed) {
      EXPECT_TRUE(Contains(saveNotice, "Sector 5 was not read: nothing written")) << saveNotice;
    }
  }
}

TEST_F(ViewerTest, AFailedOrRefusedWriteIsNamedAndChangesNothing) {
  struct Case {
    const char* name;
    bool faultReadOnly;
    bool openReadOnly;
    const char* notice;
  } cases[] = {
      {"write fault", false, false, "Write error: sector 5 (status CCh)"},
      {"write-protected disk", true, false, "Read-only disk: sector 5 not written"},
      {"image opened read-only", false, true, "Read-only disk: sector 5 not written"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    disk_testing::ScratchDir dir;
    const std::string path = MakeImage(dir);
    storage::FaultPlan plan;
    plan.failingWrite = k.faultReadOnly || k.openReadOnly ? 0 : 1;
    plan.readOnly = k.faultReadOnly;
    Rig rig(std::make_unique<storage::FaultDisk>(storage::OpenImageFile(path, k.openReadOnly).disk,
                                                 plan));
    const std::string before = disk_testing::ReadFile(path);
    std::string notice;
    rig.host.Type("FF").Click(22, 74).Click(11, 35);
    rig.TakeNotice(notice);
    EXPECT_FALSE(rig.View(5).has_value());
    EXPECT_TRUE(Contains(notice, k.notice)) << notice;
    EXPECT_EQ(disk_testing::ReadFile(path), before);
  }
}

// A disk that takes writes but cannot make them durable.
class UnsyncableDisk : public SparseDisk {
 public:
  UnsyncableDisk() : SparseDisk(kTotal, {1024, 255, 63}) {}
  uint8_t Sync() override { return storage::disk_status::kWriteFault; }
};

TEST_F(ViewerTest, AWriteThatCannotBeMadeDurableIsAWriteError) {
  machine.AttachDisk(std::make_unique<UnsyncableDisk>());
  txtmode::ToolkitInit();
  std::string notice;
  host.Type("7");
  Save(true);
  TakeNotice(notice);
  EXPECT_FALSE(View(12).has_value());
  EXPECT_TRUE(Contains(notice, "Write error: sector 12 (status CCh)")) << notice;
}

}  // namespace

// Every button and field of the viewer by keys alone: the function keys, Tab over the
// controls and Enter on the focused one. From sector 100 in LBA and decimal.
TEST_F(ViewerTest, KeysReachEveryButtonAndField) {
  const std::string f2 = "\0<"s, f3 = "\0="s, f4 = "\0>"s, f5 = "\0?"s, f10 = "\0D"s;
  const std::string shiftF5 = "\0X"s, ctrlF5 = "\0b"s, shiftTab = "\0\x0F"s;
  const std::string up = "\0H"s, left = "\0K"s, tab = "\t";
  struct Case {
    const char* name;
    std::string keys;
    int64_t shown = 100;
    int16_t mode = app::kAddressLba;
    int16_t radix = app::kRadixDecimal;
    std::optional<int> result = std::nullopt;
    uint8_t firstByte = 0;  // of sector 100 on the disk afterwards
  } cases[] = {
      {"F3 to CHS", f3, 100, app::kAddressChs},
      {"F4 to hexadecimal", f4, 100, app::kAddressLba, app::kRadixHex},
      {"F5 types a sector", f5 + "200\r", 200},
      {"F5 in hexadecimal", f4 + f5 + "10\r", 16, app::kAddressLba, app::kRadixHex},
      {"Shift+F5 types a head in CHS", f3 + shiftF5 + "7\r", 37 + 7 * 63, app::kAddressChs},
      {"Ctrl+F5 types a cylinder in CHS", f3 + ctrlF5 + "2\r", 2 * kCylinder + 100,
       app::kAddressChs},
      {"Shift+F5 does nothing in LBA", shiftF5 + "7\r", 101},
      {"F10 opens the menu, whose last item ends", f10 + up + "\r", 100, app::kAddressLba,
       app::kRadixDecimal, 5},
      {"Shift+Tab reaches the menu button", shiftTab + "\r" + up + "\r", 100, app::kAddressLba,
       app::kRadixDecimal, 5},
      {"Tab to the mode button, Enter", tab + "\r", 100, app::kAddressChs},
      {"Tab to the next button, Enter twice: the focus stays", std::string(7, '\t') + "\r\r", 102},
      {"Right between the buttons", tab + "\0M"s + "\r", 100, app::kAddressLba, app::kRadixHex},
      {"Tab to the head field, a digit opens it", std::string(4, '\t') + "5\r", 5},
      {"Tab in CHS reaches the step buttons", f3 + tab + "\r\x1b\r", 100 + 63, app::kAddressChs},
      {"Esc takes the focus back: Enter steps on", tab + "\x1b\r", 101},
      {"a grid key takes it back too", tab + "\0P\r"s, 101},
      {"F2, Enter: the question starts on no", "A" + f2 + "\r", 100},
      {"F2, Left, Enter: yes writes", "A" + f2 + left + "\r", 100, app::kAddressLba,
       app::kRadixDecimal, std::nullopt, 0xA0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto owned = StandardDisk();
    SparseDisk& disk = *owned;
    Rig rig(std::move(owned));
    testing_support::PressKeys(rig.host, k.keys);
    EXPECT_EQ(rig.View(100), k.result);
    if (k.result) continue;
    EXPECT_EQ(rig.Shown(), k.shown);
    EXPECT_EQ(app::CurrentViewerState().addressMode, k.mode);
    EXPECT_EQ(app::CurrentViewerState().radix, k.radix);
    EXPECT_EQ(disk.sectors.count(100) ? disk.sectors[100][0] : 0, k.firstByte);
  }
}

// F1 lists the keys over the grid, and any key puts the grid back as it was.
TEST_F(ViewerTest, F1ShowsTheKeysAndAKeyClosesThem) {
  Disk();
  std::string before, help, after;
  host.Check([&](pc::Machine&) { before = Text(10, 1, 80); })
      .Extended(59)
      .Check([&](pc::Machine&) {
        for (int r = 1; r <= 25; ++r) help += Text(r, 1, 80) + "\n";
      })
      .Type("x")
      .Check([&](pc::Machine&) { after = Text(10, 1, 80); });
  EXPECT_FALSE(View(100).has_value());
  for (const char* key :
       {"F2", "F3", "F4", "F5", "Shift+F5", "Ctrl+F5", "F10", "Tab", "Esc", "PgDn", "Enter"}) {
    EXPECT_TRUE(Contains(help, key)) << key;
  }
  EXPECT_EQ(after, before);
}

// Keys typed at a notice that it does not take are gone with it: a PgDn there never
// pages the viewer after the click on its button.
TEST_F(ViewerTest, KeysANoticeDoesNotTakeNeverReachTheViewer) {
  Disk();
  std::string notice;
  host.Click(24, 64).Type("99999999999\r").Extended(81).Extended(80);
  TakeNotice(notice);
  EXPECT_FALSE(View(100).has_value());
  EXPECT_TRUE(Contains(notice, "outside the disk"));
  EXPECT_EQ(State().currentLba, 100);
  EXPECT_EQ(State().topOffset, 0);
  EXPECT_EQ(State().cursorRow, 0);
}
