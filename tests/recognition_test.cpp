// The search over disks made by the real tools, intact and damaged as disks get damaged:
// every volume at its true start with its exact size and label, nothing folded listed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/search/quick_scan.h"
#include "app/search/scan.h"
#include "app/search/search.h"
#include "disk_fixture.h"
#include "e2e_steps.h"
#include "fixture.h"
#include "nbdkit_server.h"
#include "program_run.h"
#include "pty_harness.h"
#include "storage/disk_image.h"
#include "storage/disk_wrapper.h"
#include "txtmode/screen.h"
#include "volume_images.h"

namespace {

using app::VolumeKind;
using volume_images::Partition;

// hdsector with args in dir; its exit status.
int Hdsector(const std::string& dir, std::vector<std::string> args, std::string* err = nullptr) {
  testing_support::ProgramRun run;
  run.args = std::move(args);
  run.directory = dir;
  const std::optional<int> status = run.Run();
  if (err != nullptr) *err = run.Err();
  return status.value_or(-1);
}

// The one undo journal a run left in dir.
std::string JournalIn(const std::string& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".journal") return e.path().string();
  }
  return {};
}

struct Line {
  uint64_t first;
  VolumeKind kind;
  uint64_t sectors;
  std::string label;
  bool fromBackup;
  bool inTable;
  bool operator<(const Line& o) const { return std::tie(first, kind) < std::tie(o.first, o.kind); }
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << l.first << " " << app::KindName(l.kind) << " " << l.sectors << " '" << l.label << "'"
            << (l.fromBackup ? " backup" : "") << (l.inTable ? " *" : "");
}

// The whole-disk default search of an image, as the dialog runs it.
app::SearchResult Search(const std::string& image) {
  testing_support::BoundMachine m;
  storage::DiskOpenResult opened = storage::OpenImageFile(image, true);
  EXPECT_TRUE(opened.disk) << opened.reason;
  if (!opened.disk) return {};
  const uint64_t total = opened.disk->SectorCount();
  m.AttachDisk(std::move(opened.disk));
  txtmode::ToolkitInit();
  return app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(total - 16), total);
}

// A disk that counts the sectors read from it.
class CountingDisk : public storage::WrappedDisk {
 public:
  using WrappedDisk::WrappedDisk;
  uint64_t read = 0;

 protected:
  void Requested(bool write, uint64_t, uint32_t count) override {
    if (!write) read += count;
  }
};

// The quick pass over an image, then the full scan on the same machine; the sectors the
// quick pass read.
struct QuickAndFull {
  app::SearchResult quick, full;
  uint64_t quickReads = 0;
};
QuickAndFull QuickThenFull(const std::string& image) {
  testing_support::BoundMachine m;
  storage::DiskOpenResult opened = storage::OpenImageFile(image, true);
  EXPECT_TRUE(opened.disk) << opened.reason;
  if (!opened.disk) return {};
  const uint64_t total = opened.disk->SectorCount();
  const storage::DiskGeometry g = opened.disk->Geometry();
  auto counting = std::make_unique<CountingDisk>(std::move(opened.disk));
  CountingDisk& disk = *counting;
  m.AttachDisk(std::move(counting));
  txtmode::ToolkitInit();
  QuickAndFull out;
  app::WorkProgress silent;
  out.quick = app::QuickScan(total, {g.heads, g.sectorsPerTrack}, silent);
  out.quickReads = disk.read;
  out.full = app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(total - 16), total);
  return out;
}

// The volume lines of a result, tables left out (each case says what it expects of them).
std::vector<Line> Volumes(const app::SearchResult& r) {
  std::vector<Line> out;
  for (const app::Volume& v : r.findings.volumes) {
    if (app::IsTable(v.what.kind)) continue;
    out.push_back(
        {v.what.first, v.what.kind, v.what.sectors, v.what.label, v.what.fromBackup, v.inTable});
  }
  return out;
}

std::vector<uint64_t> TablesOf(const app::SearchResult& r, VolumeKind kind) {
  std::vector<uint64_t> at;
  for (const app::Volume& v : r.findings.volumes) {
    if (v.what.kind == kind) at.push_back(v.what.at);
  }
  return at;
}

// A disk built once for a suite of cases, each of which damages a copy of it.
template <typename Suite>
class MadeDisk : public testing::Test {
 protected:
  // layout: the command that writes the table, IMAGE standing for the disk; commands:
  // each partition's mkfs in the table's order, "" for none.
  static void Make(const std::string& size, const std::string& layout,
                   const std::vector<std::string>& commands) {
    dir_ = new disk_testing::ScratchDir;
    image_ = dir_->File("disk.img");
    std::string command = layout;
    command.replace(command.find("IMAGE"), 5, volume_images::Quoted(image_));
    ASSERT_TRUE(volume_images::Sh("truncate -s " + size + " " + volume_images::Quoted(image_)));
    ASSERT_TRUE(volume_images::Sh(command));
    parts_ = volume_images::Partitions(image_);
    ASSERT_EQ(parts_.size(), commands.size());
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (commands[i].empty()) continue;
      ASSERT_TRUE(volume_images::MakeVolume(dir_->path(), image_, parts_[i].start,
                                            parts_[i].sectors, commands[i]));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A copy of the disk to damage.
  std::string Copy(const std::string& name) {
    const std::string copy = dir_->File(name);
    EXPECT_TRUE(volume_images::Copy(image_, copy));
    return copy;
  }
  static inline disk_testing::ScratchDir* dir_ = nullptr;
  static inline std::string image_;
  static inline std::vector<Partition> parts_;
};

// An MBR disk of 700 MiB: three primaries and an extended partition of nine logical ones,
// one volume of every kind the tools make without a loop device.
class MbrDisk : public MadeDisk<MbrDisk> {
 protected:
  static void SetUpTestSuite() {
    made_ = {
        {"mkfs.fat -F 32 -n FAT32VOL FILE", VolumeKind::Fat32, "FAT32VOL"},
        {"mkfs.ntfs -Q -F -L NTFSVOL FILE", VolumeKind::Ntfs, ""},
        {"mkfs.ext4 -q -F -L EXT4VOL FILE", VolumeKind::Ext4, "EXT4VOL"},
        {"", VolumeKind::Ebr, ""},  // the extended partition
        {"mkfs.fat -F 12 -n FAT12VOL FILE", VolumeKind::Fat12, "FAT12VOL"},
        {"mkfs.fat -F 16 -n FAT16VOL FILE", VolumeKind::Fat16, "FAT16VOL"},
        {"mkfs.exfat -L EXFATVOL FILE", VolumeKind::ExFat, ""},
        {"mkfs.ext2 -q -F -L EXT2VOL FILE", VolumeKind::Ext2, "EXT2VOL"},
        {"mkfs.xfs -q -f -L XFSVOL FILE", VolumeKind::Xfs, "XFSVOL"},
        {"mkfs.btrfs -q -f -L BTRFSVOL FILE", VolumeKind::Btrfs, "BTRFSVOL"},
        {"printf pw | cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 "
         "--pbkdf-force-iterations 1000 --label LUKSVOL FILE -",
         VolumeKind::Luks, "LUKSVOL"},
        {"mkswap -L SWAPVOL FILE", VolumeKind::Swap, "SWAPVOL"},
    };
    std::vector<std::string> commands;
    for (const Made& m : made_) commands.push_back(m.command);
    Make("700M",
         "printf 'size=32MiB, type=c\\nsize=16MiB, type=7\\nsize=32MiB, type=83\\ntype=5\\n"
         "size=4MiB, type=1\\nsize=16MiB, type=6\\nsize=16MiB, type=7\\nsize=16MiB, type=83\\n"
         "size=300MiB, type=83\\nsize=120MiB, type=83\\nsize=32MiB, type=83\\n"
         "size=8MiB, type=82\\n' | sfdisk -q IMAGE",
         commands);
  }

  // Every volume of the disk as the search should list it; volumes whose index is in
  // backups found from a backup; marked when marked.
  static std::vector<Line> Expected(bool marked, const std::vector<size_t>& backups = {}) {
    std::vector<Line> out;
    for (size_t i = 0; i < parts_.size(); ++i) {
      if (made_[i].command.empty()) continue;
      const bool backup = std::find(backups.begin(), backups.end(), i) != backups.end();
      out.push_back(
          {parts_[i].start, made_[i].kind, parts_[i].sectors, made_[i].label, backup, marked});
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  struct Made {
    std::string command;
    VolumeKind kind;
    std::string label;
  };
  static inline std::vector<Made> made_;
};

TEST_F(MbrDisk, IntactDiskListsEveryVolumeAndTheWholeChainMarked) {
  const app::SearchResult r = Search(image_);
  EXPECT_EQ(r.findings.table, app::TableKind::Mbr);
  EXPECT_EQ(Volumes(r), Expected(true));
  // The MBR, and one EBR before each logical volume, all of the current table.
  EXPECT_EQ(TablesOf(r, VolumeKind::Mbr), std::vector<uint64_t>{0});
  EXPECT_EQ(TablesOf(r, VolumeKind::Ebr).size(), 8u);
  for (const app::Volume& v : r.findings.volumes) EXPECT_TRUE(v.inTable) << v.what.at;
  // The EBRs' entries in absolute sectors: each logical one where sfdisk put it.
  std::vector<uint64_t> logical;
  for (const app::Volume& v : r.findings.volumes) {
    for (const app::TableRow& row : v.rows) {
      if (v.what.kind == VolumeKind::Ebr && !row.link) logical.push_back(row.first);
    }
  }
  std::vector<uint64_t> want;
  for (size_t i = 4; i < parts_.size(); ++i) want.push_back(parts_[i].start);
  EXPECT_EQ(logical, want);
  EXPECT_TRUE(r.findings.bootCode.empty()) << r.findings.bootCode.front();
}

TEST_F(MbrDisk, LostTablesLeaveEveryVolumeAtItsStart) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    size_t bootCode;  // sectors with 55h AAh and no structure: the emptied MBR
  } cases[] = {
      {"MBR entries wiped",
       [](const std::string& d) {
         // The four entries only: the boot code and the signature stay.
         std::fstream f(d, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(446);
         f.write(std::string(64, '\0').data(), 64);
       },
       1},
      {"sector 0 zeroed", [](const std::string& d) { volume_images::Overwrite(d, 0, 1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = Copy("lost.img");
    c.damage(disk);
    const app::SearchResult r = Search(disk);
    EXPECT_EQ(r.findings.table, app::TableKind::None);
    EXPECT_EQ(Volumes(r), Expected(false));
    EXPECT_EQ(r.findings.bootCode.size(), c.bootCode);
    EXPECT_EQ(TablesOf(r, VolumeKind::Ebr).size(), 8u);
  }
}

TEST_F(MbrDisk, VolumesWhoseFirstStructureWasOverwrittenAreFoundByTheirBackups) {
  const std::string disk = Copy("backups.img");
  const auto& p = parts_;
  // FAT32 and NTFS: the boot sector; ext4: its superblock; XFS: the first group's
  // superblock; btrfs: its primary superblock; LUKS2: its first header.
  ASSERT_TRUE(volume_images::Overwrite(disk, p[0].start, 1, 0xF6));
  ASSERT_TRUE(volume_images::Overwrite(disk, p[1].start, 1, 0xF6));
  ASSERT_TRUE(volume_images::Overwrite(disk, p[2].start + 2, 2, 0xF6));
  ASSERT_TRUE(volume_images::Overwrite(disk, p[8].start, 1, 0xF6));
  ASSERT_TRUE(volume_images::Overwrite(disk, p[9].start + 128, 8, 0xF6));
  ASSERT_TRUE(volume_images::Overwrite(disk, p[10].start, 8, 0xF6));
  // And the table, so that nothing but the volumes' own copies tells where they start.
  ASSERT_TRUE(volume_images::Overwrite(disk, 0, 1));
  const app::SearchResult r = Search(disk);
  EXPECT_EQ(Volumes(r), Expected(false, {0, 1, 2, 8, 9, 10}));
}

// The quick pass: every volume of a disk whose volumes start on MiB boundaries, from a few
// hundred sectors read, with or without its table; where first structures are gone, what
// it finds is the full scan's and the full scan adds the rest.
TEST_F(MbrDisk, TheQuickPassFindsTheAlignedVolumesFromAFewHundredSectors) {
  const auto& p = parts_;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    bool all;  // the quick pass finds every volume
  } cases[] = {
      {"intact", [](const std::string&) {}, true},
      {"filled: cut after its last volume",
       [&](const std::string& d) {
         ASSERT_EQ(
             ::truncate(d.c_str(), static_cast<off_t>((p.back().start + p.back().sectors) * 512)),
             0);
       },
       true},
      {"sector 0 zeroed", [](const std::string& d) { volume_images::Overwrite(d, 0, 1); }, true},
      {"first structures overwritten",
       [&](const std::string& d) {
         volume_images::Overwrite(d, 0, 1);
         volume_images::Overwrite(d, p[1].start, 1, 0xF6);        // NTFS: backup at its end
         volume_images::Overwrite(d, p[2].start + 2, 2, 0xF6);    // ext4: backups groups on
         volume_images::Overwrite(d, p[9].start + 128, 8, 0xF6);  // btrfs: mirror at 64 MiB
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = Copy("quick.img");
    c.damage(disk);
    const QuickAndFull r = QuickThenFull(disk);
    EXPECT_TRUE(r.quick.quick);
    const std::vector<Line> quick = Volumes(r.quick), full = Volumes(r.full);
    for (const Line& l : quick) {
      EXPECT_NE(std::find(full.begin(), full.end(), l), full.end()) << l;
    }
    if (c.all) {
      EXPECT_EQ(quick, full);
      EXPECT_EQ(TablesOf(r.quick, VolumeKind::Ebr).size(), 8u);
      // A few hundred sectors for the volumes and tables, and a probe of 11 sectors for each
      // MiB of the free space the disk ends in (and for the cylinders there).
      std::error_code ec;
      const uint64_t freeMiB =
          (std::filesystem::file_size(disk, ec) / 512 - (p.back().start + p.back().sectors)) / 2048;
      EXPECT_LE(r.quickReads, 300 + 16 * freeMiB) << freeMiB;
    } else {
      // NTFS keeps its copy at its end, which no probe reaches; the full scan adds it.
      EXPECT_EQ(quick.size() + 1, full.size());
      EXPECT_LT(r.quickReads, r.full.sectorsSearched / 100);
    }
  }
}

TEST_F(MbrDisk, ANewSmallerVolumeOverTheStartOfAnOldOne) {
  const std::string disk = Copy("remade.img");
  const Partition& ext4 = parts_[2];
  // A FAT16 of 8 MiB made where the ext4 began: its first group is gone, its backups stay.
  ASSERT_TRUE(volume_images::MakeVolume(dir_->path(), disk, ext4.start, 16384,
                                        "mkfs.fat -F 16 -s 1 -n NEWFAT FILE", true));
  const app::SearchResult r = Search(disk);
  std::vector<Line> want = Expected(true, {2});
  want.push_back({ext4.start, VolumeKind::Fat16, 16384, "NEWFAT", false, true});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Volumes(r), want);
}

// The checker that says a volume is whole, without repairing it.
std::string CheckerOf(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::Fat12:
    case VolumeKind::Fat16:
    case VolumeKind::Fat32:
      return "fsck.fat -n";
    case VolumeKind::Ntfs:
      return "ntfsfix -n";
    case VolumeKind::ExFat:
      return "fsck.exfat -n";
    case VolumeKind::Xfs:
      return "xfs_repair -n -f";
    case VolumeKind::Btrfs:
      return "btrfs check";
    case VolumeKind::Luks:
      return "cryptsetup isLuks";
    case VolumeKind::Swap:
      return "swaplabel";
    default:
      return "fsck.ext4 -n -f";
  }
}

TEST_F(MbrDisk, WrittenTableIsTheOriginalAndUndoPutsTheDamageBack) {
  const std::string disk = Copy("rebuilt.img");
  ASSERT_TRUE(volume_images::Overwrite(disk, 0, 1));
  const std::string damaged = Copy("damaged.img");
  ASSERT_TRUE(volume_images::Copy(disk, damaged));
  std::vector<std::string> args = {"--write-table", "mbr"};
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (!made_[i].command.empty()) args.push_back(std::to_string(parts_[i].start));
  }
  const std::string journals = dir_->File("journals");
  std::filesystem::create_directory(journals);
  args.insert(args.end(), {"--yes", "--journal", journals, disk});
  std::string err;
  ASSERT_EQ(Hdsector(dir_->path(), args, &err), 0) << err;

  // sfdisk reads back the original starts, sizes and types, the extended partition too.
  const std::vector<Partition> now = volume_images::Partitions(disk);
  ASSERT_EQ(now.size(), parts_.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].start, parts_[i].start) << i;
    EXPECT_EQ(now[i].sectors, parts_[i].sectors) << i;
    EXPECT_EQ(now[i].type, parts_[i].type) << i;
  }
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (made_[i].command.empty()) continue;
    EXPECT_TRUE(volume_images::CheckVolume(dir_->path(), disk, parts_[i].start, parts_[i].sectors,
                                           CheckerOf(made_[i].kind)))
        << i;
  }
  ASSERT_EQ(Hdsector(dir_->path(), {"--undo", JournalIn(journals), "--yes", disk}, &err), 0) << err;
  EXPECT_TRUE(volume_images::SameBytes(disk, damaged));
}

TEST_F(MbrDisk, RefusedTablesWriteNothing) {
  const std::string disk = Copy("refused.img");
  ASSERT_TRUE(volume_images::Overwrite(disk, 0, 1));
  const Partition& ext4 = parts_[2];
  const Partition& swap = parts_[11];
  // A FAT12 made inside the ext4, as a person might by mistake: two volumes that overlap.
  ASSERT_TRUE(volume_images::MakeVolume(dir_->path(), disk, ext4.start + 8192, 8192,
                                        "mkfs.fat -F 12 -n INSIDE FILE", true));
  const std::string cut = dir_->File("cut.img");
  ASSERT_TRUE(volume_images::Copy(disk, cut));
  // The disk ends in the middle of the swap volume.
  std::filesystem::resize_file(cut, (swap.start + swap.sectors / 2) * 512);
  const std::string before = dir_->File("before.img");
  struct Case {
    const char* name;
    std::string disk;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"overlapping volumes",
       disk,
       {"--write-table", "mbr", std::to_string(ext4.start), std::to_string(ext4.start + 8192)},
       "Overlap: " + std::to_string(ext4.start) + " and " + std::to_string(ext4.start + 8192) +
           ": nothing written"},
      {"a volume past the disk's end",
       cut,
       {"--write-table", "mbr", std::to_string(swap.start)},
       "Past the disk end: " + std::to_string(swap.start) + ": nothing written"},
      {"a read-only disk",
       disk,
       {"--read-only", "--write-table", "mbr", std::to_string(parts_[0].start)},
       "Read-only disk: not written"},
      {"no volume at the sector",
       disk,
       {"--write-table", "gpt", "5"},
       "no volume found at sector 5: nothing written"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(volume_images::Copy(c.disk, before));
    c.args.insert(c.args.end(), {"--yes", "--no-journal", c.disk});
    std::string err;
    EXPECT_EQ(Hdsector(dir_->path(), c.args, &err), 1);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_TRUE(volume_images::SameBytes(c.disk, before));
  }
}

// In the result list Space marks volumes and W shows the table they make; a yes writes it,
// and a table that cannot be written says why with nothing written.
TEST_F(MbrDisk, MarkedVolumesBecomeATableOrANoticeSaysWhyNot) {
  const Partition& ext4 = parts_[2];
  struct Case {
    const char* name;
    bool readOnly;
    bool inside;       // a FAT12 made inside the ext4
    std::string keys;  // after the search, before W: Space marks, 'd' stands for Down
    std::string notice;
  } cases[] = {
      {"two volumes marked and written", false, false, " d ", "Table written"},
      {"overlapping volumes", false, true, "dd d ",
       "Overlap: " + std::to_string(ext4.start) + " and " + std::to_string(ext4.start + 8192)},
      {"a read-only disk", true, false, " ", "Read-only disk: not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = Copy("marked.img");
    // The four entries wiped: the boot code and the disk signature stay, for the new
    // table to keep.
    {
      std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(446);
      f.write(std::string(64, '\0').data(), 64);
    }
    if (c.inside) {
      ASSERT_TRUE(volume_images::MakeVolume(dir_->path(), disk, ext4.start + 8192, 8192,
                                            "mkfs.fat -F 12 -n INSIDE FILE", true));
    }
    const std::string before = dir_->File("before.img");
    ASSERT_TRUE(volume_images::Copy(disk, before));
    testing_support::BoundMachine m;
    storage::DiskOpenResult opened = storage::OpenImageFile(disk, c.readOnly);
    ASSERT_TRUE(opened.disk) << opened.reason;
    m.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    std::string proposal, notice;
    m.host.Click(17, 24).Type("f");  // the full scan after the quick pass
    for (const char k : c.keys) {
      if (k == 'd') {
        m.host.Extended(80);
      } else {
        m.host.Type(std::string(1, k));
      }
    }
    m.host.Type("w");
    const bool refusedAtOnce = c.inside;
    if (!refusedAtOnce) {
      m.host.Check([&](pc::Machine&) { proposal = m.Text(6, 4, 60) + "|" + m.Text(7, 4, 60); });
      m.host.Type("w").Click(11, 35);  // yes
    }
    std::string marked;  // the first two lines' marks once the notice is gone
    m.host.Check([&](pc::Machine&) { notice = m.Text(9, 26, 28); })
        .Click(11, 38)
        .Check([&](pc::Machine&) { marked = m.Text(5, 6, 1) + m.Text(6, 6, 1) + m.Text(7, 6, 1); })
        .Esc();
    m.Run([] { app::PartitionSearch(); });
    EXPECT_EQ(notice.substr(0, c.notice.size()), c.notice);
    if (!refusedAtOnce) {
      EXPECT_NE(proposal.find(std::to_string(parts_[0].start)), std::string::npos) << proposal;
    }
    if (c.notice != "Table written") {
      EXPECT_TRUE(volume_images::SameBytes(disk, before));
      continue;
    }
    EXPECT_NE(proposal.find(std::to_string(parts_[1].start)), std::string::npos) << proposal;
    // The list's * shows the table just written: the two volumes, not the third.
    EXPECT_EQ(marked, "** ");
    std::ifstream was(image_, std::ios::binary), is(disk, std::ios::binary);
    std::string code(446, '\0'), kept(446, '\0');
    was.read(code.data(), 446);
    is.read(kept.data(), 446);
    EXPECT_TRUE(code == kept);
    const std::vector<Partition> now = volume_images::Partitions(disk);
    ASSERT_EQ(now.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(now[i].start, parts_[i].start);
      EXPECT_EQ(now[i].sectors, parts_[i].sectors);
      EXPECT_EQ(now[i].type, parts_[i].type);
    }
  }
}

// A GPT disk of 128 MiB made by sgdisk: an EFI system partition, a basic data partition,
// a Linux file system and swap, each with its name.
class GptDisk : public MadeDisk<GptDisk> {
 protected:
  static void SetUpTestSuite() {
    Make("128M",
         "sgdisk -n 1:2048:+32M -t 1:ef00 -c 1:ESP -n 2:0:+16M -t 2:0700 -c 2:Data "
         "-n 3:0:+32M -t 3:8300 -c 3:Root -n 4:0:+8M -t 4:8200 -c 4:Swap IMAGE",
         {"mkfs.fat -F 32 -n ESP FILE", "mkfs.ntfs -Q -F FILE", "mkfs.ext4 -q -F -L ROOT FILE",
          "mkswap FILE"});
  }
  static std::vector<Line> Expected(bool marked) {
    const VolumeKind kinds[] = {VolumeKind::Fat32, VolumeKind::Ntfs, VolumeKind::Ext4,
                                VolumeKind::Swap};
    const char* labels[] = {"ESP", "", "ROOT", ""};
    std::vector<Line> out;
    for (size_t i = 0; i < parts_.size(); ++i)
      out.push_back({parts_[i].start, kinds[i], parts_[i].sectors, labels[i], false, marked});
    return out;
  }
};

TEST_F(GptDisk, EitherHeaderGivesTheTableWithItsEntriesDecoded) {
  constexpr uint64_t kLast = 128 * 2048 - 1;
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, uint64_t>> zeroed;  // first sector, count
    std::vector<std::pair<uint64_t, uint8_t>> flipped;  // a byte of the disk changed
    app::TableKind table;
    bool fromBackup;
  } cases[] = {
      {"intact", {}, {}, app::TableKind::Gpt, false},
      {"primary GPT zeroed", {{1, 33}}, {}, app::TableKind::Gpt, true},
      // A byte of an entry: the array no longer matches the header's CRC32.
      {"primary entry array damaged", {}, {{2 * 512 + 60, 0x41}}, app::TableKind::Gpt, true},
      {"primary header damaged", {}, {{512 + 40, 0x01}}, app::TableKind::Gpt, true},
      {"both GPTs zeroed", {{1, 33}, {kLast - 32, 33}}, {}, app::TableKind::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = Copy("gpt-damaged.img");
    for (const auto& [lba, count] : c.zeroed)
      ASSERT_TRUE(volume_images::Overwrite(disk, lba, count));
    for (const auto& [at, byte] : c.flipped) {
      std::fstream f(disk, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(at));
      f.put(static_cast<char>(byte));
    }
    const app::SearchResult r = Search(disk);
    EXPECT_EQ(r.findings.table, c.table);
    EXPECT_EQ(r.findings.tableFromBackup, c.fromBackup);
    // The quick pass lists the same: the volumes from their starts, the GPT from either end.
    const QuickAndFull q = QuickThenFull(disk);
    EXPECT_EQ(Volumes(q.quick), Volumes(r));
    EXPECT_EQ(TablesOf(q.quick, VolumeKind::Gpt), TablesOf(r, VolumeKind::Gpt));
    EXPECT_EQ(q.quick.findings.table, c.table);
    EXPECT_EQ(Volumes(r), Expected(c.table == app::TableKind::Gpt));
    const std::vector<uint64_t> gpts = TablesOf(r, VolumeKind::Gpt);
    if (c.table == app::TableKind::None) {
      EXPECT_TRUE(gpts.empty());
      continue;
    }
    // One GPT line, from the header that holds; the other folded into it.
    ASSERT_EQ(gpts, std::vector<uint64_t>{c.fromBackup ? kLast : 1});
    const auto gpt =
        std::find_if(r.findings.volumes.begin(), r.findings.volumes.end(),
                     [](const app::Volume& v) { return v.what.kind == VolumeKind::Gpt; });
    EXPECT_EQ(gpt->what.fromBackup, c.fromBackup);
    EXPECT_TRUE(gpt->inTable);
    EXPECT_EQ(gpt->copies, c.fromBackup ? std::vector<uint64_t>{} : std::vector<uint64_t>{kLast});
    ASSERT_EQ(gpt->rows.size(), 4u);
    const char* types[] = {"EFI system", "Microsoft basic data", "Linux file system", "Linux swap"};
    const char* names[] = {"ESP", "Data", "Root", "Swap"};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(gpt->rows[i].typeName, types[i]);
      EXPECT_EQ(gpt->rows[i].name, names[i]);
      EXPECT_EQ(gpt->rows[i].first, parts_[i].start);
      EXPECT_EQ(gpt->rows[i].sectors, parts_[i].sectors);
      EXPECT_EQ(app::GuidText(gpt->what.gpt.entries[i].unique), parts_[i].uuid);
    }
  }
}

TEST_F(GptDisk, BackupRestoredTableKeepsItsGuidsAndUndoPutsTheDamageBack) {
  const std::string disk = Copy("rebuilt.img");
  const std::string original = volume_images::Quoted(image_);
  ASSERT_TRUE(volume_images::Overwrite(disk, 1, 33));
  const std::string damaged = Copy("damaged.img");
  ASSERT_TRUE(volume_images::Copy(disk, damaged));
  std::vector<std::string> args = {"--write-table", "gpt"};
  for (const Partition& p : parts_) args.push_back(std::to_string(p.start));
  const std::string journals = dir_->File("journals");
  std::filesystem::create_directory(journals);
  args.insert(args.end(), {"--yes", "--journal", journals, disk});
  std::string err;
  ASSERT_EQ(Hdsector(dir_->path(), args, &err), 0) << err;

  std::string verify;
  ASSERT_TRUE(volume_images::Sh("sgdisk -v " + volume_images::Quoted(disk), &verify));
  EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
  // The same table as sgdisk made it: disk GUID, partition GUIDs, types and names.
  std::string was, now;
  ASSERT_TRUE(volume_images::Sh(
      "sfdisk -d " + original + " | grep -v '^device:' | sed 's|^.*disk.img||'", &was));
  ASSERT_TRUE(volume_images::Sh("sfdisk -d " + volume_images::Quoted(disk) +
                                    " | grep -v '^device:' | sed 's|^.*rebuilt.img||'",
                                &now));
  EXPECT_EQ(now, was);
  const char* checkers[] = {"fsck.fat -n", "ntfsfix -n", "fsck.ext4 -n -f", "swaplabel"};
  for (size_t i = 0; i < parts_.size(); ++i)
    EXPECT_TRUE(volume_images::CheckVolume(dir_->path(), disk, parts_[i].start, parts_[i].sectors,
                                           checkers[i]))
        << i;
  ASSERT_EQ(Hdsector(dir_->path(), {"--undo", JournalIn(journals), "--yes", disk}, &err), 0) << err;
  EXPECT_TRUE(volume_images::SameBytes(disk, damaged));
}

// A disk grown since its GPT was made (a bigger disk, an image extended), primary lost: the
// backup found before the end gives the table, types and GUIDs kept, reaching the new end.
TEST_F(GptDisk, ABackupOfADiskThatHasSinceGrownIsRestored) {
  const std::string disk = Copy("grown.img");
  ASSERT_TRUE(volume_images::Overwrite(disk, 1, 33));
  std::filesystem::resize_file(disk, std::filesystem::file_size(disk) + (1 << 20));
  std::vector<std::string> args = {"--write-table", "gpt"};
  for (const Partition& p : parts_) args.push_back(std::to_string(p.start));
  args.insert(args.end(), {"--yes", "--no-journal", disk});
  std::string err;
  ASSERT_EQ(Hdsector(dir_->path(), args, &err), 0) << err;
  std::string verify;
  ASSERT_TRUE(volume_images::Sh("sgdisk -v " + volume_images::Quoted(disk), &verify));
  EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
  const std::vector<Partition> now = volume_images::Partitions(disk);
  ASSERT_EQ(now.size(), parts_.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].start, parts_[i].start);
    EXPECT_EQ(now[i].sectors, parts_[i].sectors);
    EXPECT_EQ(now[i].type, parts_[i].type);
    EXPECT_EQ(now[i].uuid, parts_[i].uuid);
  }
  std::string lastLba;
  ASSERT_TRUE(volume_images::Sh(
      "sfdisk -d " + volume_images::Quoted(disk) + " | sed -n 's/^last-lba: //p'", &lastLba));
  EXPECT_EQ(lastLba, std::to_string(129 * 2048 - 34) + "\n");
}

// --list prints what the screen's list shows, --json the same as JSON, for every disk
// given; a disk that cannot be opened is named and makes the status 1, the others listed.
TEST_F(GptDisk, ListPrintsEveryDiskAsTextOrJson) {
  testing_support::ProgramRun run;
  run.directory = dir_->path().string();
  run.args = {"--list", image_};
  ASSERT_EQ(run.Run(), 0) << run.Err();
  const std::string text = run.Output("stdout.txt");
  for (const std::string line :
       {"262144 sectors, Table: GPT\n", "*       2048  FAT32            65536   32.0 MB  ESP",
        "       2048   1:              65536  EFI system \"ESP\"",
        "6 candidates in 262144 sectors"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  run.args = {"--list", "--json", image_, dir_->File("missing.img"), image_};
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.Err().find("missing.img"), std::string::npos) << run.Err();
  const std::string json = run.Output("stdout.txt");
  const std::string disk =
      "{\"disk\": \"" + image_ +
      "\", \"sectors\": 262144, \"table\": \"gpt\", \"unreadable_chunks\": 0, ";
  EXPECT_EQ(json.rfind("[" + disk, 0), 0u) << json;
  EXPECT_NE(json.find(",\n " + disk), std::string::npos) << json;
  EXPECT_NE(json.find("{\"sector\": 2048, \"kind\": \"fat32\", \"sectors\": 65536, \"label\": "
                      "\"ESP\", \"uuid\": \""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"kind\": \"swap\", \"sectors\": 16384, \"label\": \"\", \"uuid\": \""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"from_backup\": false, \"in_table\": true}"), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.size() - 5), " ]}]\n") << json;

  // --quick: the same volumes from the quick pass, said so.
  run.args = {"--list", "--quick", image_};
  ASSERT_EQ(run.Run(), 0) << run.Err();
  const std::string quick = run.Output("stdout.txt");
  EXPECT_EQ(quick.substr(0, quick.find("candidates")), text.substr(0, text.find("candidates")));
  EXPECT_NE(quick.find("6 candidates by the quick pass ("), std::string::npos) << quick;
  run.args = {"--list", "--quick", "--json", image_};
  ASSERT_EQ(run.Run(), 0) << run.Err();
  EXPECT_NE(run.Output("stdout.txt").find("\"unreadable_chunks\": 0, \"quick\": true, "),
            std::string::npos);
}

// Disks searched side by side are printed in the order given: a slow disk first (served
// through nbdkit's delay filter) still comes before a quick one that ended long before it.
TEST_F(GptDisk, ListPrintsSideBySideSearchesInTheOrderGiven) {
  if (!testing_support::NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  testing_support::NbdkitServer slow({"--filter=delay", "file", image_, "rdelay=1ms"}, true);
  testing_support::ProgramRun run;
  run.directory = dir_->path().string();
  run.args = {"--list", slow.Uri(), image_};
  ASSERT_EQ(run.Run(), 0) << run.Err();
  const std::string text = run.Output("stdout.txt");
  const size_t first = text.find(slow.Uri() + ": 262144 sectors");
  const size_t second = text.find("\n" + image_ + ": 262144 sectors");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  // Each disk's list whole, the same for both.
  EXPECT_EQ(text.substr(first + slow.Uri().size(), second - first - slow.Uri().size()),
            text.substr(second + 1 + image_.size()));
}

// The same through the screen, as a person does it in a terminal: the search, W for the
// table the marked volumes make (the backup GPT's, all marked), W again, yes.
TEST_F(GptDisk, TheResultListWritesTheRestoredTable) {
  const std::string disk = Copy("screen.img");
  ASSERT_TRUE(volume_images::Overwrite(disk, 1, 33));
  testing_support::PtyHarness::Options o;
  o.args = {"--no-journal", disk};
  testing_support::PtyHarness p(o);
  ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:")) << p.Row(25);
  p.Send("\r");
  ASSERT_TRUE(p.WaitForRowContaining(21, "查找")) << p.Row(21);
  p.Send("\x1b[B\x1b[B\x1b[B\r");
  ASSERT_TRUE(p.WaitForRowContaining(17, " 开始查找 ")) << p.Row(17);
  p.Send("\x1b[<0;24;17M\x1b[<0;24;17m");
  ASSERT_TRUE(p.WaitForRowContaining(19, "by the quick pass")) << p.Row(19);
  p.Send("f");  // the full scan
  ASSERT_TRUE(p.WaitForRowContaining(19, "candidates in")) << p.Row(19);
  EXPECT_NE(p.Row(3).find("Table: backup GPT"), std::string::npos) << p.Row(3);
  // The backup GPT's line (its GUID) is longer than the window: cut, the frame intact.
  for (int row = 4; row <= 17; ++row)
    EXPECT_EQ(p.Row(row).rfind("    \u2502", 0), 0u) << row << ": " << p.Row(row);
  p.Send("w");
  ASSERT_TRUE(p.WaitForRowContaining(4, "GPT restored from the one found")) << p.Row(4);
  // Entry by entry: the first one's start, end and sectors, type and name.
  const std::string first = std::to_string(parts_[0].start) + "        " +
                            std::to_string(parts_[0].start + parts_[0].sectors - 1);
  EXPECT_NE(p.Row(6).find(first), std::string::npos) << p.Row(6);
  EXPECT_NE(p.Row(6).find("EFI system"), std::string::npos) << p.Row(6);
  p.Send("w");
  ASSERT_TRUE(p.WaitForRowContaining(9, "Write this table?")) << p.Row(9);
  p.Send("\x1b[<0;35;11M\x1b[<0;35;11m");  // yes
  ASSERT_TRUE(p.WaitForRowContaining(9, "Table written")) << p.Row(9);
  p.Send("\x1b[<0;38;11M\x1b[<0;38;11m");
  // The list's header names the table now on the disk, whose backup is the GPT listed.
  ASSERT_TRUE(p.WaitForRowContaining(3, "Table: GPT")) << p.Row(3);
  EXPECT_NE(p.Row(7).find("*          0  GPT"), std::string::npos) << p.Row(7);
  p.Send("\x1b");
  ASSERT_NO_FATAL_FAILURE(e2e_steps::EndFromTheMenu(p));

  std::string verify;
  ASSERT_TRUE(volume_images::Sh("sgdisk -v " + volume_images::Quoted(disk), &verify));
  EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
  const std::vector<Partition> now = volume_images::Partitions(disk);
  ASSERT_EQ(now.size(), parts_.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].start, parts_[i].start);
    EXPECT_EQ(now[i].sectors, parts_[i].sectors);
    EXPECT_EQ(now[i].uuid, parts_[i].uuid);
  }
}

// A GPT asked for on a disk that had an MBR is a new one: its own GUIDs, types from the
// file systems found, and sgdisk finds nothing wrong with it.
TEST_F(MbrDisk, AGptAskedForIsNewWithTypesFromTheFileSystems) {
  const std::string disk = Copy("new-gpt.img");
  ASSERT_TRUE(volume_images::Overwrite(disk, 0, 1));
  const size_t chosen[] = {0, 2, 11};  // FAT32, ext4, swap
  std::vector<std::string> args = {"--write-table", "gpt"};
  for (const size_t i : chosen) args.push_back(std::to_string(parts_[i].start));
  args.insert(args.end(), {"--yes", "--no-journal", disk});
  std::string err;
  ASSERT_EQ(Hdsector(dir_->path(), args, &err), 0) << err;
  std::string verify;
  ASSERT_TRUE(volume_images::Sh("sgdisk -v " + volume_images::Quoted(disk), &verify));
  EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
  const std::vector<Partition> now = volume_images::Partitions(disk);
  ASSERT_EQ(now.size(), 3u);
  const char* types[] = {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
                         "0FC63DAF-8483-4772-8E79-3D69D8477DE4",
                         "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(now[k].start, parts_[chosen[k]].start);
    EXPECT_EQ(now[k].sectors, parts_[chosen[k]].sectors);
    EXPECT_EQ(now[k].type, types[k]);
  }
  EXPECT_NE(now[0].uuid, now[1].uuid);
}

// LUKS1 on an image file, and an LVM2 physical volume, which pvcreate makes only on a
// block device: a loop device, where the machine lets a test make one.
TEST(LvmAndLuks1, AreFoundWithTheirSizes) {
  const char* wanted = std::getenv("HDSECTOR_LOOP_TESTS");
  if (wanted == nullptr || std::string(wanted) != "1" || ::geteuid() != 0)
    GTEST_SKIP() << "loop device tests run as root with HDSECTOR_LOOP_TESTS=1";
  disk_testing::ScratchDir dir;
  const std::string disk = dir.File("disk.img");
  using volume_images::Quoted;
  ASSERT_TRUE(volume_images::Sh("truncate -s 48M " + Quoted(disk)));
  ASSERT_TRUE(volume_images::Sh(
      "printf 'size=16MiB, type=8e\\nsize=16MiB, type=83\\n' | sfdisk -q " + Quoted(disk)));
  const std::vector<Partition> parts = volume_images::Partitions(disk);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(
      volume_images::MakeVolume(dir.path(), disk, parts[0].start, parts[0].sectors,
                                "loop=$(losetup -f --show FILE) && pvcreate -ff -y \"$loop\"; "
                                "status=$?; losetup -d \"$loop\"; exit $status"));
  ASSERT_TRUE(volume_images::MakeVolume(
      dir.path(), disk, parts[1].start, parts[1].sectors,
      "printf pw | cryptsetup luksFormat -q --type luks1 --iter-time 1 FILE -"));
  const app::SearchResult r = Search(disk);
  const std::vector<Line> want = {
      {parts[0].start, VolumeKind::Lvm2, parts[0].sectors, "", false, true},
      // A LUKS header states no size: it runs to the disk's end.
      {parts[1].start, VolumeKind::Luks, 48 * 2048 - parts[1].start, "", false, true},
  };
  EXPECT_EQ(Volumes(r), want);
  ASSERT_EQ(r.findings.volumes.size(), 3u);
  EXPECT_EQ(r.findings.volumes[1].what.uuid.size(), 38u);  // LVM's 32 characters and 6 dashes
  EXPECT_EQ(r.findings.volumes[2].what.uuid.size(), 36u);
}

// A long --list on a terminal says how far it has got, once a second, on stderr.
TEST(ListOnATerminal, SaysHowFarTheSearchHasGot) {
  disk_testing::ScratchDir dir;
  const std::string disk = dir.File("large.img");
  disk_testing::WriteFile(disk, "");
  // Holes, far more than any machine scans in a second.
  std::filesystem::resize_file(disk, uint64_t{1} << 40);
  testing_support::PtyHarness::Options o;
  o.args = {"--list", disk};
  testing_support::PtyHarness p(o);
  const auto anyRow = [&](const std::string& text) {
    for (int r = 1; r <= 25; ++r) {
      if (p.Row(r).find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(p.WaitFor([&] { return anyRow("search: " + disk + ": ") && anyRow("/s, "); },
                        std::chrono::seconds(30)));
  p.Signal(SIGTERM);
  EXPECT_TRUE(p.WaitForExit());
}

}  // namespace
