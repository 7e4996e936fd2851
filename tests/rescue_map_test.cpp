// The rescue map: runs of one state kept merged as sectors change, and the GNU ddrescue
// mapfile text it is written as and read back from.

#include "base/rescue_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::ParseMapfile;
using base::RescueMap;
using base::SectorState;

// "first+count state" for each run, as one line.
std::string Runs(const RescueMap& map) {
  // The cast works because each SectorState's value is its mapfile character, so a run prints its
  // state as '?', '*', '/', '-' or '+'. In "0+32+ " the first plus separates start from count and
  // the second is Finished. Each run ends in a space, so expected texts do too.
  std::string text;
  map.ForEachRun([&](const base::SectorRun& r) {
    text +=
        std::to_string(r.first) + "+" + std::to_string(r.count) + static_cast<char>(r.state) + " ";
  });
  return text;
}

// The steps share one map and each starts from the runs the one before left, so their order
// matters.
TEST(RescueMap, SettingSectorsSplitsAndMergesRuns) {
  struct Step {
    uint64_t first, count;
    SectorState state;
    const char* runs;  // after the step
  };
  // Step {99, 5} asks for sectors 99..103 of a 100-sector map and only 99 changes. Step {64, 26}
  // covers 64..89, replacing three runs, and joins 0+64 into 0+90.
  const Step steps[] = {
      {0, 32, SectorState::Finished, "0+32+ 32+68? "},
      {32, 32, SectorState::Finished, "0+64+ 64+36? "},                    // merges before
      {80, 10, SectorState::NonTrimmed, "0+64+ 64+16? 80+10* 90+10? "},    // splits a run
      {64, 16, SectorState::NonTrimmed, "0+64+ 64+26* 90+10? "},           // merges after
      {99, 5, SectorState::Bad, "0+64+ 64+26* 90+9? 99+1- "},              // cut at the end
      {70, 1, SectorState::Bad, "0+64+ 64+6* 70+1- 71+19* 90+9? 99+1- "},  // one inside
      {64, 26, SectorState::Finished, "0+90+ 90+9? 99+1- "},               // over several
      {90, 9, SectorState::Finished, "0+99+ 99+1- "},                      // both sides
      {99, 1, SectorState::Finished, "0+100+ "},
  };
  // A new map is one NonTried run over the whole disk, which is why the first step leaves 32+68?.
  RescueMap map(100);
  for (const Step& s : steps) {
    map.Set(s.first, s.count, s.state);
    // Comparing the whole text also catches neighbours of one state left unmerged, which sector
    // counts alone would miss.
    EXPECT_EQ(Runs(map), s.runs) << "after " << s.first << "+" << s.count;
  }
  EXPECT_EQ(map.Sectors(SectorState::Finished), 100u);
  EXPECT_EQ(map.Sectors(SectorState::NonTried), 0u);
}

TEST(RescueMap, CountsAndFindsRunsOfAState) {
  RescueMap map(100);
  map.Set(0, 100, SectorState::Finished);
  map.Set(10, 2, SectorState::Bad);
  map.Set(50, 5, SectorState::Bad);
  map.Set(99, 1, SectorState::Bad);
  // The bad runs are 10..11, 50..54 and 99, so 2 + 5 + 1 = 8 sectors, leaving 92 finished.
  EXPECT_EQ(map.Sectors(SectorState::Bad), 8u);
  EXPECT_EQ(map.Runs(SectorState::Bad), 3u);
  EXPECT_EQ(map.Sectors(SectorState::Finished), 92u);
  EXPECT_EQ(map.At(11), SectorState::Bad);
  EXPECT_EQ(map.At(12), SectorState::Finished);

  const auto next = map.NextRun(SectorState::Bad, 11);  // cut to start at 11
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, 11u);
  EXPECT_EQ(next->count, 1u);
  // Sector 55 is the first one past the run 50..54, so that run no longer counts.
  EXPECT_EQ(map.NextRun(SectorState::Bad, 55)->first, 99u);
  // A search may start at the map's end; it finds nothing.
  EXPECT_FALSE(map.NextRun(SectorState::Bad, 100));
  EXPECT_FALSE(map.NextRun(SectorState::NonTried, 0));
}

// The text holds byte offsets in hex: position 100 is 100 * 512 = 51200 = 0xC800. Sectors
// 136..4095 were never set, so they close the map as one '?' block of 3960 * 512 = 0x1EF000 bytes.
TEST(RescueMap, TextIsDdrescuesMapfileAndReadsBack) {
  RescueMap map(4096);
  map.Set(0, 1, SectorState::Bad);
  map.Set(1, 99, SectorState::Finished);
  map.Set(100, 28, SectorState::NonTrimmed);
  map.Set(128, 8, SectorState::NonScraped);
  map.phase = base::RescuePhase::Trimming;
  map.pass = 1;
  map.position = 100;
  // The second argument goes in as it stands, so it brings its own '#' and newline.
  const std::string text = base::MapfileText(map, "# Command line: x\n");
  EXPECT_EQ(text,
            "# Mapfile. Created by hdsector\n"
            "# Command line: x\n"
            "# current_pos  current_status  current_pass\n"
            "0x0000C800     *               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000200  -\n"
            "0x00000200  0x0000C600  +\n"
            "0x0000C800  0x00003800  *\n"
            "0x00010000  0x00001000  /\n"
            "0x00011000  0x001EF000  ?\n");
  std::string error;
  const auto back = ParseMapfile(text, 4096, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(Runs(*back), Runs(map));
  EXPECT_EQ(back->phase, base::RescuePhase::Trimming);
  EXPECT_EQ(back->position, 100u);
}

TEST(RescueMap, ReadsWhatDdrescueWrites) {
  // As ddrescue writes one (older ones leave out the pass), with its comments and spacing.
  const std::string ddrescue =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "# Command line: ddrescue /dev/sdb sdb.img sdb.map\n"
      "# Start time:   2027-01-02 05:00:00\n"
      "# Scraping failed blocks... (forwards)\n"
      "# current_pos  current_status\n"
      "0x00001000     /\n"
      "#      pos        size  status\n"
      "0x00000000  0x00001000  +\n"
      "0x00001000  0x00000400  /\n"
      "\n"
      "0x00001400  0x0000EC00  +\n";
  std::string error;
  const auto map = ParseMapfile(ddrescue, 128, error);
  ASSERT_TRUE(map) << error;
  // Bytes become sectors: 0x1000 / 512 = 8, 0x400 / 512 = 2, and 0xEC00 / 512 = 118 ends the map
  // at 128. The blank line between blocks is skipped.
  EXPECT_EQ(Runs(*map), "0+8+ 8+2/ 10+118+ ");
  EXPECT_EQ(map->phase, base::RescuePhase::Scraping);
  // The status line above has no pass, which reads as 1.
  EXPECT_EQ(map->pass, 1);
  // An empty file is a new map, as ddrescue takes it.
  const auto empty = ParseMapfile("\n", 128, error);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Runs(*empty), "0+128? ");
}

TEST(RescueMap, RefusesMapsThatDoNotDescribeThisDisk) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The disk is 128 sectors, 65536 or 0x10000 bytes. 0x10200 ends one sector beyond it, 0x8200
  // leaves a one-sector gap after 0x8000, and 0x100 is half a sector. A map that ends early gets
  // no line number, since no single line is at fault.
  const Case cases[] = {
      {"0x0 ? 1\n0x0 0x8000 +\n", "the map covers 32768 bytes; this disk has 65536"},
      {"0x0 ? 1\n0x0 0x10200 +\n", "line 2: the map is of a larger disk than this one"},
      {"0x0 ? 1\n0x0 0x8000 +\n0x8200 0x7E00 ?\n", "line 3: blocks do not follow each other"},
      {"0x0 ? 1\n0x0 0x100 +\n0x100 0xFF00 ?\n", "line 2: block not in whole 512-byte sectors"},
      {"0x0 ? 1\n0x0 0x10000 x\n", "line 2: not a mapfile's block line"},
      {"0x0 ? 1\n0x0 0 +\n", "line 2: block not in whole 512-byte sectors"},
      {"0x0 ? 1\n0x0 0x10000\n", "line 2: not a mapfile's block line"},
      {"hello\n", "line 1: not a mapfile's status line"},
      {"# only a comment\n", "no status line: not a mapfile"},
      {"0x0 F 1\n0x0 0x10000 +\n", "line 1: not a mapfile's status line"},
      {"0x0 ? 1\n010 0x10000 +\n", "line 2: not a mapfile's block line"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseMapfile(c.text, 128, error)) << c.text;
    // Only the start of the message is compared, so it may go on with details; a shorter one still
    // fails.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
  }
}

}  // namespace
