/*
 * Runs the disk information screen on a simulated machine and reads its text, attributes and
 * return value back from text memory. A test attaches a sparse disk, calls ToolkitInit, queues
 * host input if it needs any, and then calls Run. Run yields true when the screen returned on its
 * own and false when the input ran out with it still open, which leaves the drawn screen in place
 * for the checks. Checks queued on the host run inside Run, between the keys around them.
 */
#include "app/disk_info/disk_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "fixture.h"
#include "sparse_disk.h"
#include "storage/disk_fault.h"
#include "txtmode/screen.h"

namespace {

using testing_support::MachineTest;
using testing_support::SparseDisk;

class DiskInfoTest : public MachineTest {
 protected:
  // The machine owns the disk, so the returned reference lasts as long as the machine keeps it
  // attached.
  SparseDisk& Disk(uint64_t sectors) {
    auto disk = std::make_unique<SparseDisk>(sectors, storage::DiskGeometry{1024, 255, 63});
    SparseDisk& d = *disk;
    machine.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    return d;
  }
  int BarCells() const {
    int n = 0;
    for (int c = 21; c <= 61 && Attr(11, c) == 0x30; ++c) ++n;
    return n;
  }
  std::vector<uint8_t> Window() const {
    std::vector<uint8_t> cells;
    for (int r = 4; r <= 24; ++r) {
      for (int c = 18; c <= 64; ++c) {
        cells.push_back(Char(r, c));
        cells.push_back(Attr(r, c));
      }
    }
    return cells;
  }
};

// The full bar is 41 cells, columns 21 to 61. Half a disk is 20.5 cells and shows 20, while 999000
// of 1000000 sectors is 40.96 and shows 41, so the length is rounded, not cut. An empty entry
// still gets 5 cells. 2^24 + 1 needs 25 significant bits, one more than a single-precision float
// holds, so the total reads 16777216. 1000000 sectors are 0.47684 of 2^30 bytes, hence .4768G.
TEST_F(DiskInfoTest, CapacityTotalAndFirstPartition) {
  struct Case {
    const char* name;
    uint64_t total;
    uint32_t entrySectors;
    std::string totalText, capacity, sizeLine;
    int bar;
  } cases[] = {
      {"half of 2^26", 1ull << 26, 1u << 25, " 67108864", "32G", "C: 16GB", 20},
      {"2^24 + 1 held as 2^24", (1ull << 24) + 1, 1u << 24, " 16777216", "8G", "C: 8GB", 41},
      {"empty entry", 1ull << 26, 0, " 67108864", "32G", "C: 0GB", 5},
      {"under one gigabyte", 1000000, 999000, " 1000000", ".4768G", "C: .47GB", 41},
      {"no sectors at all", 0, 0, " 0", "0G", "C: 0GB", 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing_support::BoundMachine m;
    auto disk = std::make_unique<SparseDisk>(k.total, storage::DiskGeometry{1024, 255, 63});
    // A disk of no sectors has no room for a partition table, so that case sets no entry.
    if (k.total > 0) disk->SetPartition(0, 0x06, 63, k.entrySectors);
    m.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    EXPECT_FALSE(Run(app::ShowDiskInfo));
    EXPECT_EQ(m.Text(4, 34, 10), std::string(app::labels::kInfoTitleBlock1.chinese()) +
                                     std::string(app::labels::kInfoTitleBlock0.chinese()));
    EXPECT_EQ(m.Text(5, 23, 6), std::string(app::labels::kCountLabel.chinese()) + "1");
    EXPECT_EQ(m.Text(5, 41, k.capacity.size()), k.capacity);
    // The extra column must be blank, so a longer number with the same leading digits fails.
    EXPECT_EQ(m.Text(7, 33, k.totalText.size() + 1), k.totalText + " ");
    EXPECT_EQ(m.Text(13, 21, k.sizeLine.size() + 1), k.sizeLine + " ");
    int bar = 0;
    for (int c = 21; c <= 61 && m.Attr(11, c) == 0x30; ++c) ++bar;
    EXPECT_EQ(bar, k.bar);
    EXPECT_EQ(m.Text(11, 22, 2), "C:");
    EXPECT_EQ(m.Attr(5, 19), 0x70);  // 硬盘 from block 1
    EXPECT_EQ(m.Attr(5, 23), 0x7C);
  }
}

// 1024 * 255 * 63 is 16450560, not 8388608, so the line must show the geometry given to the disk
// and not one worked out from its size.
TEST_F(DiskInfoTest, GeometryLine) {
  Disk(8388608);
  EXPECT_FALSE(Run(app::ShowDiskInfo));
  EXPECT_EQ(Text(6, 19, 11), std::string(app::labels::kHeadCountLabel.chinese()) + "255 ");
  EXPECT_EQ(Text(6, 32, 10), std::string(app::labels::kSectorCountLabel.chinese()) + "63 ");
  EXPECT_EQ(Text(6, 44, 12), std::string(app::labels::kCylinderCountLabel.chinese()) + "1024 ");
}

TEST_F(DiskInfoTest, KeysLeaveItOpenAndEnterClosesOnRelease) {
  Disk(1ull << 26);
  std::vector<uint8_t> before;
  bool openAfterKeys = false, pressedWhileHeld = false;
  host.Check([&](pc::Machine&) {
    openAfterKeys = Text(9, 23, 8) == std::string(app::labels::kViewPartitions.chinese());
  });
  host.Type("x").Extended(80).Check([&](pc::Machine&) {
    openAfterKeys =
        openAfterKeys && Text(9, 23, 8) == std::string(app::labels::kViewPartitions.chinese());
  });
  host.KeyDown({13, 0x1C}).Check([&](pc::Machine&) {
    // Pressed: the text one column to the right, the shadow gone.
    pressedWhileHeld = Char(22, 36) == ' ' && Attr(22, 36) == 0x77 &&
                       Text(22, 37, 6) == std::string(app::labels::kLeaveButton.chinese()) &&
                       Attr(23, 37) == 0x77;
  });
  host.KeyUp({13, 0x1C});
  pc::Machine& m = machine;
  // Taken before Run, because the queued keys and checks only happen inside it; the last check
  // compares the whole text page with this copy.
  before.assign(m.memory().TextPage().begin(), m.memory().TextPage().end());
  EXPECT_TRUE(Run(app::ShowDiskInfo));
  EXPECT_TRUE(openAfterKeys);
  EXPECT_TRUE(pressedWhileHeld);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), m.memory().TextPage().begin()));
}

// Esc is the leave button's key, as on every screen with one.
TEST_F(DiskInfoTest, EscLeavesIt) {
  Disk(1ull << 26);
  host.KeyDown({27, 0x01});
  EXPECT_TRUE(Run(app::ShowDiskInfo));
}

TEST_F(DiskInfoTest, AnUnreadablePartitionTableIsNamed) {
  storage::FaultPlan plan;
  // Sector 0 holds the partition table, so only that read fails.
  plan.readErrors = {0};
  machine.AttachDisk(std::make_unique<storage::FaultDisk>(
      std::make_unique<SparseDisk>(1ull << 26, storage::DiskGeometry{1024, 255, 63}), plan));
  txtmode::ToolkitInit();
  EXPECT_FALSE(Run(app::ShowDiskInfo));
  EXPECT_EQ(Text(13, 21, 20), std::string(app::labels::kPartitionTableUnreadable));
  EXPECT_EQ(Text(7, 33, 9), " 67108864");  // the geometry still shows
  EXPECT_NE(Char(10, 19), 0xDA);           // no partition box
  EXPECT_EQ(Attr(11, 21), 0x70);           // and no bar
}

TEST_F(DiskInfoTest, AClickOnLeaveCloses) {
  Disk(1ull << 26);
  host.Click(22, 38);
  EXPECT_TRUE(Run(app::ShowDiskInfo));
  EXPECT_EQ(Attr(22, 38), 0x17);
}

}  // namespace
