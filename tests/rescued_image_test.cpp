// A rescued image read through its rescue map: the sectors the map calls bad or not rescued
// yet fail to read, saying which, in the disk, the viewer's notice and the search's count;
// and the map is found beside the image (or given with --map) when the disks are opened.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/search/search.h"
#include "app/viewer/viewer.h"
#include "base/rescue_map.h"
#include "cli/disk_opening.h"
#include "disk_fixture.h"
#include "fixture.h"
#include "program_run.h"
#include "shared_dir.h"
#include "storage/disk_rescued.h"
#include "txtmode/screen.h"

namespace {

namespace disk_status = base::disk_status;
using base::SectorState;

// 160 sectors: 0..31 rescued, 32 bad, 33..40 not tried, the rest rescued.
base::RescueMap Map() {
  base::RescueMap map(160);
  map.Set(0, 160, SectorState::Finished);
  map.Set(32, 1, SectorState::Bad);
  map.Set(33, 8, SectorState::NonTried);
  return map;
}

std::unique_ptr<storage::RescuedDisk> Rescued() {
  return std::make_unique<storage::RescuedDisk>(disk_testing::PatternDisk(160), Map());
}

TEST(RescuedDisk, ReadsOnlyWhatTheMapCallsRescued) {
  const struct {
    uint64_t lba;
    uint32_t count;
    uint8_t status;
  } cases[] = {
      {0, 16, disk_status::kOk},
      {32, 1, disk_status::kMappedBad},
      {33, 1, disk_status::kMappedNotRescued},
      {40, 2, disk_status::kMappedNotRescued},
      {26, 16, disk_status::kMappedBad},  // a bad sector among untried ones says bad
      {41, 16, disk_status::kOk},
  };
  auto disk = Rescued();
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.count * 512, 0xEE);
    EXPECT_EQ(disk->Read(c.lba, c.count, out), c.status) << c.lba;
    if (c.status == disk_status::kOk) {
      EXPECT_TRUE(std::string(out.begin(), out.end()) ==
                  disk_testing::SectorsBytes(c.lba, c.count));
    }
  }
  // A sector written holds data from then on.
  const std::string bytes = disk_testing::SectorsBytes(7, 1);
  EXPECT_EQ(disk->Write(33, 1, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), 512)),
            disk_status::kOk);
  std::vector<uint8_t> out(512);
  EXPECT_EQ(disk->Read(33, 1, out), disk_status::kOk);
  EXPECT_EQ(disk->Read(34, 1, out), disk_status::kMappedNotRescued);
}

class RescuedScreensTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    machine.AttachDisk(Rescued());
    txtmode::ToolkitInit();
  }
};

TEST_F(RescuedScreensTest, TheViewerNamesBadAndNotRescuedSectors) {
  for (const auto& [sector, notice] : std::vector<std::pair<double, std::string>>{
           {32, "Sector 32: bad in the rescue map"}, {35, "Sector 35: not rescued yet, no data"}}) {
    std::string shown;
    host.Check([&](pc::Machine&) { shown = Text(9, 1, 80); }).Esc();
    double at = sector;
    Run([&] { app::SectorViewer(at); });
    EXPECT_NE(shown.find(notice), std::string::npos) << shown;
  }
}

TEST_F(RescuedScreensTest, TheSearchCountsThemUnreadable) {
  std::string unreadable;
  host.Click(17, 24).Type("f").Type("b").Check([&](pc::Machine&) { unreadable = Text(20, 6, 34); });
  Run([] { app::PartitionSearch(); });
  EXPECT_EQ(unreadable, "Unreadable: 1 chunk at 32         ");
}

TEST(RescueMapBeside, ImagesAreOpenedThroughTheirMap) {
  disk_testing::ScratchDir dir;
  const std::string image = dir.File("out.img");
  disk_testing::WriteFile(image, disk_testing::SectorsBytes(0, 160));
  const std::string ours = base::MapfileText(Map(), "");
  const std::string another = "0x0 + 1\n0x0 0x200 +\n";  // a disk of one sector
  disk_testing::WriteFile(dir.File("given.map"), ours);
  disk_testing::WriteFile(dir.File("other.map"), another);
  const struct {
    const char* what;
    const char* beside;  // out.img.map, when there is one
    std::string given;   // --map
    const char* said;
    bool mapped;  // opened, and sector 32 reads as bad
  } cases[] = {
      {"beside", "ours", "", "out.img is read through its rescue map", true},
      {"given", nullptr, dir.File("given.map"), "out.img is read through its rescue map", true},
      {"another disk's beside", "another", "", "is not the rescue map of", false},
      {"another disk's given", nullptr, dir.File("other.map"), "hdsector: --map", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove(image + ".map", ec);
    if (c.beside != nullptr) {
      disk_testing::WriteFile(image + ".map", std::string(c.beside) == "ours" ? ours : another);
    }
    pc::Machine machine;
    cli::Options options;
    options.disks = {image};
    options.noJournal = true;
    options.map = c.given;
    const cli::DiskOpening opened = cli::OpenDisks(options, machine);
    std::string said = opened.error;
    for (const std::string& n : opened.notices) said += n + "\n";
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    std::vector<uint8_t> out(512);
    EXPECT_EQ(opened.ok() && machine.Disk(0)->Read(32, 1, out) == disk_status::kMappedBad,
              c.mapped);

    // --list reads it the same way (sector 32 unreadable), and --write-table says so once.
    testing_support::ProgramRun run;
    run.directory = dir.path().string();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--list"}, {"--write-table", "mbr", "1", "--no-journal"}}) {
      run.args = command;
      if (!c.given.empty()) run.args.insert(run.args.end(), {"--map", c.given});
      run.args.push_back(image);
      const std::optional<int> status = run.Run();
      SCOPED_TRACE(command.front());
      EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
      EXPECT_EQ(run.Err().find("hdsector: hdsector:"), std::string::npos) << run.Err();
      if (command.front() != "--list") continue;
      EXPECT_EQ(run.Output("stdout.txt").find("Unreadable: 1 chunk at 32") != std::string::npos,
                c.mapped);
      EXPECT_EQ(status, c.mapped || !c.given.empty() ? 1 : 0);
    }
  }
}

// A map beside an image in a directory others may write, that another user put there, is
// not used: it would make the image's sectors read as bad, and a FIFO would hang the start.
TEST(RescueMapBeside, OneAnotherUserPlantedIsNotUsed) {
  SKIP_UNLESS_ROOT();
  const std::string ours = base::MapfileText(Map(), "");
  const struct {
    const char* what;
    std::function<std::string(const std::string& map, const std::string& elsewhere)> plant;
    const char* said;
  } cases[] = {
      {"the attacker's map", [&](auto& map, auto&) { return shared_dir::PlantFile(map, ours); },
       "belongs to"},
      {"the attacker's link to a map of ours",
       [&](auto& map, auto& elsewhere) {
         disk_testing::WriteFile(elsewhere, ours);
         return shared_dir::PlantLink(elsewhere, map);
       },
       "not followed"},
      {"the attacker's FIFO",
       [](auto& map, auto&) {
         return shared_dir::AsAttacker([&]() -> std::string {
           return ::mkfifo(map.c_str(), 0666) == 0 ? "" : "cannot plant " + map;
         });
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const shared_dir::SharedDir shared(01777);
    const std::string image = shared.File("out.img");
    disk_testing::WriteFile(image, disk_testing::SectorsBytes(0, 160));
    ASSERT_EQ(c.plant(image + ".map", shared.File("ours.map")), "");
    pc::Machine machine;
    cli::Options options;
    options.disks = {image};
    options.noJournal = true;
    const cli::DiskOpening opened = cli::OpenDisks(options, machine);
    ASSERT_TRUE(opened.ok()) << opened.error;
    std::string said;
    for (const std::string& n : opened.notices) said += n + "\n";
    EXPECT_NE(said.find("is not the rescue map of"), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    std::vector<uint8_t> out(512);
    EXPECT_EQ(machine.Disk(0)->Read(32, 1, out), disk_status::kOk);
  }
  // An image with its map beside, both of one other user (a rescue run by them): the map is
  // the image's own, and is read.
  const shared_dir::SharedDir shared(01777);
  const std::string image = shared.File("theirs.img");
  ASSERT_EQ(shared_dir::PlantFile(image, disk_testing::SectorsBytes(0, 160), 0644), "");
  ASSERT_EQ(shared_dir::PlantFile(image + ".map", ours, 0644), "");
  pc::Machine machine;
  cli::Options options;
  options.disks = {image};
  options.noJournal = true;
  options.readOnly = true;
  ASSERT_TRUE(cli::OpenDisks(options, machine).ok());
  std::vector<uint8_t> out(512);
  EXPECT_EQ(machine.Disk(0)->Read(32, 1, out), disk_status::kMappedBad);
}

}  // namespace
