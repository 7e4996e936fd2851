#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/transfers/transfers.h"
#include "storage/disk_fault.h"
#include "storage/disk_journal.h"
#include "transfer_fixture.h"

namespace {

using transfer_testing::Request;
using transfer_testing::TransferTest;

class CopySectorsTest : public TransferTest {};

template <typename F>
storage::FaultPlan Plan(F set) {
  storage::FaultPlan p;
  set(p);
  return p;
}

TEST_F(CopySectorsTest, EveryTargetSectorGetsItsSourceAndNothingElseChanges) {
  struct Case {
    double start, count, target;
    uint64_t n;
  } cases[] = {
      {0, 32, 1, 32},    // the target one above an overlapping source
      {1, 32, 0, 32},    // one below
      {10, 40, 30, 40},  // overlapping from above, with a part chunk
      {40, 40, 30, 40},  // from below, with a part chunk
      {0, 17, 100, 17},  // apart
      {5, 2.5, 50, 2},   // counts round to the nearest, ties to even
      {5, 3.5, 50, 4},  {0, 16, 20, 16}, {7, 1, 7, 1},  // onto itself
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    storage::MemoryDisk& memory = m.Attach(disk_testing::PatternDisk(200));
    txtmode::ToolkitInit();
    const app::TransferOutcome out =
        app::CopySectors(k.start, k.count, k.start + k.count - 1, k.target);
    EXPECT_TRUE(out.ok) << k.start << " " << k.count << " " << out.message;
    EXPECT_EQ(out.sectorsMoved, k.n);
    const auto source = static_cast<uint64_t>(k.start), target = static_cast<uint64_t>(k.target);
    EXPECT_TRUE(memory.bytes() == CopiedImage(200, source, k.n, target))
        << "start " << k.start << " count " << k.count << " target " << k.target;
  }
}

TEST_F(CopySectorsTest, ChunksAndPercentagesFollowTheCount) {
  struct Case {
    double count;
    std::vector<Request> reads;
    // Row 14, columns 24..27, when each read came and at the end.
    std::vector<std::string> shown;
  } cases[] = {
      {16, {{false, 0, 16}}, {"    ", "    "}},
      {17, {{false, 0, 16}, {false, 16, 1}}, {"    ", " 0  ", " 0  "}},
      {32, {{false, 0, 16}, {false, 16, 16}}, {"    ", " 0  ", " 51 "}},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    transfer_testing::SpyDisk& s =
        m.Attach(std::make_unique<transfer_testing::SpyDisk>(disk_testing::PatternDisk(200)));
    txtmode::ToolkitInit();
    std::vector<std::string> shown;
    auto row14 = [&] { return m.Text(14, 24, 4); };
    s.onRequest = [&](const Request& r) {
      if (!r.write) shown.push_back(row14());
    };
    const app::TransferOutcome out = app::CopySectors(0, k.count, k.count - 1, 100);
    shown.push_back(row14());
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(s.Reads(), k.reads) << k.count;
    EXPECT_EQ(shown, k.shown) << k.count;
    // The progress text, in black on grey from font block 0, with its percent sign.
    EXPECT_EQ(m.Char(14, 28), '%');
    EXPECT_EQ(m.Char(14, 19), 0xCA);
    EXPECT_EQ(m.Attr(14, 19), 0x7C);
  }
}

TEST_F(CopySectorsTest, RangesOffTheDiskAreRefusedBeforeAnyRequest) {
  struct Case {
    double start, count, target;
    std::string message;
  } cases[] = {
      {-1, 10, 50, "Outside the disk: valid sectors 0..199"},
      {195, 6, 0, "Outside the disk: valid sectors 0..199"},
      {0, 10, 191, "Outside the disk: valid sectors 0..199"},
      {0, 10, -3, "Outside the disk: valid sectors 0..199"},
      {1e300, 1, 0, "Outside the disk: valid sectors 0..199"},
      {0, 0, 50, "Count below 1: nothing copied"},
      {0, -4, 50, "Count below 1: nothing copied"},
      {0, 0.4, 50, "Count below 1: nothing copied"},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    transfer_testing::SpyDisk& s =
        m.Attach(std::make_unique<transfer_testing::SpyDisk>(disk_testing::PatternDisk(200)));
    txtmode::ToolkitInit();
    const app::TransferOutcome out =
        app::CopySectors(k.start, k.count, k.start + k.count - 1, k.target);
    EXPECT_FALSE(out.ok) << k.start;
    EXPECT_EQ(out.message, k.message) << k.start << " " << k.count << " " << k.target;
    EXPECT_TRUE(s.requests.empty());
  }
}

TEST_F(CopySectorsTest, ADiskErrorStopsAtItsChunkAndNamesTheSector) {
  struct Case {
    storage::FaultPlan plan;
    std::string message;
    uint64_t copied;  // sectors of the target that hold their source afterwards
  } cases[] = {
      {Plan([](storage::FaultPlan& p) { p.readErrors = {20}; }),
       "Read error at sector 20: 16 of 40 done", 16},
      {Plan([](storage::FaultPlan& p) { p.failingWrite = 2; }),
       "Write error at sector 116: 32 of 40 done", 32},
      {Plan([](storage::FaultPlan& p) { p.readOnly = true; }), "Disk is read-only: 0 of 40 done",
       0},
      // Written, but not known to be durable: no success is shown.
      {Plan([](storage::FaultPlan& p) { p.syncFails = true; }), "Sync failed: write fault", 40},
      // Stopped short after writes that are not known to be durable: no count is claimed.
      {Plan([](storage::FaultPlan& p) {
         p.readErrors = {20};
         p.syncFails = true;
       }),
       "Read error at sector 20: sync failed: write fault", 16},
      {Plan([](storage::FaultPlan& p) {
         p.failingWrite = 2;
         p.syncFails = true;
       }),
       "Write error at sector 116: sync failed: write fault", 32},
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    auto inner = disk_testing::PatternDisk(200);
    storage::MemoryDisk& memory = *inner;
    m.AttachDisk(std::make_unique<storage::FaultDisk>(std::move(inner), k.plan));
    txtmode::ToolkitInit();
    const app::TransferOutcome out = app::CopySectors(0, 40, 39, 100);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, k.message);
    // The sectors of the failed write were written again one by one while looking for the
    // bad one; nothing past them and nothing outside the target changed.
    EXPECT_TRUE(memory.bytes() == CopiedImage(200, 0, k.copied, 100)) << k.message;
  }
}

TEST_F(CopySectorsTest, RateAndTimeLeftShowBesideTheProgress) {
  AttachPatternDisk(40000);
  // 1 ms for every 16 sectors read or written (the reads come read ahead in larger
  // requests): 16 sectors in 2 ms, 4.1 MB a second.
  spy().onRequest = [this](const Request& r) { nowMs += std::max<uint32_t>(1, r.count / 16); };
  const app::TransferOutcome out = app::CopySectors(0, 16384, 16383, 20000);
  EXPECT_TRUE(out.ok);
  const std::string rate = Text(14, 31, 31);
  EXPECT_TRUE(std::regex_match(rate, std::regex(R"(4\.[01] MB/s  0:0[0-9] left *)"))) << rate;
}

}  // namespace

namespace {

// Ending the program (Ctrl+C, a signal) reaches the transfer as ProgramStopped out of a
// request, before the request is served.
TEST_F(CopySectorsTest, StoppingFinishesTheChunkInHandThenEnds) {
  struct Case {
    int stopAt;  // the request (from 1) that the stop comes out of
    uint64_t target;
    uint64_t from, n;  // the part of the run copied when it ends
  } cases[] = {
      {5, 1000, 0, 48},  // the third read: the third chunk is still written
      {6, 1000, 0, 48},  // the third write
      {3, 10, 80, 20},   // from the top down: the part chunk, then the one below it
  };
  for (const Case& k : cases) {
    testing_support::BoundMachine m;
    auto disk = disk_testing::PatternDisk(2000);
    storage::MemoryDisk& memory = *disk;
    auto spy = std::make_unique<transfer_testing::SpyDisk>(std::move(disk));
    int seen = 0;
    spy->onRequest = [&](const Request&) {
      if (++seen == k.stopAt) throw pc::ProgramStopped("interrupted", 130);
    };
    m.AttachDisk(std::move(spy));
    txtmode::ToolkitInit();
    int status = 0;
    try {
      app::CopySectors(0, 100, 99, static_cast<double>(k.target));
      ADD_FAILURE() << "the transfer went on";
    } catch (const pc::ProgramStopped& e) {
      status = e.exitStatus;
    }
    EXPECT_EQ(status, 130);
    EXPECT_TRUE(memory.bytes() == CopiedImage(2000, k.from, k.n, k.target + k.from)) << k.stopAt;
  }
}

}  // namespace

namespace {

// With the undo journal on, the progress line says what is under way throughout: the
// journal's share and rate while it takes the old sectors, then the copy's rate and time
// left, never a blank line between.
TEST_F(CopySectorsTest, TheJournalsShareAndRateShowBeforeTheCopys) {
  disk_testing::ScratchDir journals;
  auto spy = std::make_unique<transfer_testing::SpyDisk>(disk_testing::PatternDisk(40000));
  transfer_testing::SpyDisk& disk = *spy;
  Attach(std::make_unique<storage::JournalDisk>(
      std::move(spy), "pattern", storage::JournalSettings{journals.path().string()}));
  txtmode::ToolkitInit();
  machine.clock().Set([this] { return nowMs; });
  // 10 ms for every request; the rate column as each request finds it.
  std::vector<std::string> shown;
  disk.onRequest = [&](const Request&) {
    nowMs += 10;
    const std::string line = Text(14, 31, 31);
    if (shown.empty() || shown.back() != line) shown.push_back(line);
  };
  ASSERT_TRUE(app::CopySectors(0, 16384, 16383, 20000).ok);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front(), std::string(31, ' '));  // the first old sectors are being read
  const std::regex journal(R"(undo journal (\d+) %(  [0-9.]+ MB/s)? *)");
  const std::regex copy(R"([0-9.]+ MB/s  0:[0-9]{2} left *)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(shown[1], m, journal)) << shown[1];
  EXPECT_EQ(m[1], "12");  // 2048 of 16384
  for (size_t i = 2; i < shown.size(); ++i) {
    EXPECT_TRUE(std::regex_match(shown[i], journal) || std::regex_match(shown[i], copy))
        << shown[i];
  }
  EXPECT_TRUE(std::regex_match(shown.back(), copy)) << shown.back();
}

}  // namespace

namespace {

// A stop while the journal takes the old sectors ends the copy before its first write,
// and says so.
TEST_F(CopySectorsTest, AStopWhileTheJournalWorksWritesNothing) {
  disk_testing::ScratchDir journals;
  auto pattern = disk_testing::PatternDisk(20000);
  storage::MemoryDisk& memory = *pattern;
  auto spy = std::make_unique<transfer_testing::SpyDisk>(std::move(pattern));
  transfer_testing::SpyDisk& disk = *spy;
  Attach(std::make_unique<storage::JournalDisk>(
      std::move(spy), "pattern", storage::JournalSettings{journals.path().string()}));
  txtmode::ToolkitInit();
  int seen = 0;
  disk.onRequest = [&](const Request&) {
    if (++seen == 2) throw pc::ProgramStopped("interrupted", 130);
  };
  EXPECT_THROW(app::CopySectors(0, 3 * 2048, 3 * 2048 - 1, 7000), pc::ProgramStopped);
  EXPECT_TRUE(memory.bytes() == disk_testing::DiskBytes(20000));
  EXPECT_EQ(machine.dosFiles().StderrText(), "copy stopped: no sectors of 0..6143 written\n");
}

}  // namespace
