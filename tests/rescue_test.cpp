// hdsector --rescue without a terminal, against a real nbdkit whose ddrescue filter fails
// the reads of chosen sectors (sector 0, one sector, a run of hundreds, the last sector):
// the image, the map as ddrescuelog reads it, the reads the server was asked for, runs
// killed and resumed, GNU ddrescue taking the map over, and the refusals.

#include "app/transfers/rescue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "disk_fixture.h"
#include "nbdkit_server.h"
#include "program_run.h"
#include "rescue_fixture.h"
#include "shared_dir.h"
#include "transfer_fixture.h"

namespace {

using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::WriteFile;
using testing_support::LoggedReads;
using testing_support::NbdkitServer;
using testing_support::OnPath;
using testing_support::ProgramRun;
using namespace rescue_testing;

// What a shell command printed on standard output, and its exit status.
std::string Command(const std::string& command, int* status = nullptr) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int s = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

class RescueTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
    if (!OnPath("ddrescuelog") || !OnPath("ddrescue")) {
      GTEST_SKIP() << "GNU ddrescue is not installed (Debian: gddrescue)";
    }
    source = dir.File("source.img");
    original = disk_testing::SectorsBytes(0, kSectors);
    WriteFile(source, original);
    const std::string failing = FailingMap();
    WriteFile(dir.File("failing.map"), failing);
    expectedBlocks = BlockLines(failing);
  }

  // The source served with its bad sectors, every request logged; delayMs slows each read.
  std::unique_ptr<NbdkitServer> Serve(int delayMs = 0) {
    log = dir.File("reads-" + std::to_string(++servers) + ".log");
    std::vector<std::string> args = {"--filter=log", "--filter=ddrescue"};
    if (delayMs > 0) args.push_back("--filter=delay");
    args.insert(args.end(),
                {"file", source, "ddrescue-mapfile=" + dir.File("failing.map"), "logfile=" + log});
    if (delayMs > 0) args.push_back("rdelay=" + std::to_string(delayMs) + "ms");
    return std::make_unique<NbdkitServer>(args, true);
  }

  ProgramRun Rescue(const NbdkitServer& server, const std::string& image,
                    std::vector<std::string> more = {}) const {
    ProgramRun run;
    run.directory = dir.path().string();
    run.args = {"--rescue", server.Uri(), image};
    run.args.insert(run.args.end(), more.begin(), more.end());
    return run;
  }

  // Every readable sector as the source holds it, every bad one never written (zeros).
  void ExpectImage(const std::string& image) {
    const std::string got = ReadFile(dir.File(image));
    ASSERT_EQ(got.size(), kSectors * 512);
    for (uint64_t s = 0; s < kSectors; ++s) {
      const std::string want = IsBad(s) ? std::string(512, '\0') : original.substr(s * 512, 512);
      ASSERT_TRUE(got.compare(s * 512, 512, want) == 0) << "sector " << s;
    }
  }

  ScratchDir dir;
  std::string source, original, expectedBlocks, log;
  int servers = 0;
};

TEST_F(RescueTest, CopiesEveryReadableSectorAndMapsTheBadOnes) {
  auto server = Serve();
  const ProgramRun run = Rescue(*server, "out.img", {"--retries", "1"});
  EXPECT_EQ(run.Run(), 1) << run.Err();
  ExpectImage("out.img");
  // The bad areas are holes: the run of 300 holds no data block but at its edges.
  const int fd = ::open(dir.File("out.img").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_GE(::lseek(fd, 1000 * 512, SEEK_DATA), 1296 * 512);
  ::close(fd);

  const std::string map = ReadFile(dir.File("out.img.map"));
  EXPECT_EQ(BlockLines(map), expectedBlocks) << map;
  EXPECT_EQ(MapPhase(map), '+');
  // ddrescuelog reads the map: the bad sectors are ours, one per line, and its totals agree.
  std::string bad;
  for (uint64_t s = 0; s < kSectors; ++s) bad += IsBad(s) ? std::to_string(s) + "\n" : "";
  EXPECT_EQ(Command("ddrescuelog -l- '" + dir.File("out.img.map") + "'"), bad);
  const std::string totals = Command("ddrescuelog -t '" + dir.File("out.img.map") + "'");
  EXPECT_NE(totals.find("bad-sector:   155136 B,  in      4 area(s)"), std::string::npos) << totals;
  EXPECT_NE(totals.find("non-tried:        0 B,  in      0 area(s)"), std::string::npos) << totals;
  EXPECT_NE(run.Output("stdout.txt").find("bad: 303 sectors in 4 areas"), std::string::npos)
      << run.Output("stdout.txt");

  // No sector is asked for more than the passes need: a bad one by its cluster, by the
  // trim or scrape that finds it bad, and by the retry; a good one at most twice (its
  // failed cluster, then the trim); and nothing is ever written to the disk.
  std::vector<int> reads(kSectors, 0);
  for (const auto& r : LoggedReads(log)) {
    for (uint64_t s = r.offset / 512; s < (r.offset + r.count) / 512; ++s) ++reads[s];
  }
  for (uint64_t s = 0; s < kSectors; ++s) {
    if (IsBad(s)) {
      ASSERT_EQ(reads[s], 3) << "sector " << s;
    } else {
      ASSERT_TRUE(reads[s] == 1 || reads[s] == 2) << "sector " << s << ": " << reads[s];
    }
  }
  EXPECT_EQ(reads[2000], 1);
  // The good data comes first: once the sector-by-sector reads start at the bad areas'
  // edges, every read is of a sector some cluster read already asked for.
  std::vector<bool> asked(kSectors, false);
  bool edges = false;
  for (const auto& r : LoggedReads(log)) {
    edges = edges || r.count == 512;
    for (uint64_t s = r.offset / 512; s < (r.offset + r.count) / 512; ++s) {
      ASSERT_TRUE(!edges || asked[s]) << "sector " << s << " first read after the edges began";
      asked[s] = true;
    }
  }
  EXPECT_EQ(ReadFile(log).find(" Write "), std::string::npos);
}

TEST_F(RescueTest, HealthyDiskEndsWithEverySectorRescued) {
  NbdkitServer server({"file", source}, true);
  ProgramRun run;
  run.directory = dir.path().string();
  run.args = {"--rescue", server.Uri(), "whole.img", "whole.map"};
  EXPECT_EQ(run.Run(), 0) << run.Err();
  EXPECT_TRUE(ReadFile(dir.File("whole.img")) == original);
  EXPECT_EQ(BlockLines(ReadFile(dir.File("whole.map"))), Block(0, kSectors, '+'));
  int done = -1;
  Command("ddrescuelog -D '" + dir.File("whole.map") + "'", &done);
  EXPECT_EQ(done, 0);
}

// Killed at the start of each pass (and a little into it), then resumed: the same image
// and map as a run that was never stopped, and no sector the saved map called finished
// is read again.
TEST_F(RescueTest, KilledRunsResumeWithoutReadingFinishedAreasAgain) {
  {
    auto server = Serve();
    EXPECT_EQ(Rescue(*server, "whole.img").Run(), 1);
  }
  const std::string mapName = dir.File("out.img.map");
  for (const char phase : {'?', '*', '/'}) {
    // A server of its own for each run: how the server takes a client killed in the middle
    // of a delayed read is its own business, and a later run must not depend on it.
    auto server = Serve(2);
    const std::set<uint64_t> finished = Finished(ReadIfThere(mapName));
    const long logFrom = 0;
    const pid_t pid = Rescue(*server, "out.img").Start();
    // Until the saved map shows the pass, then a few reads into it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (MapPhase(ReadIfThere(mapName)) != phase && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(MapPhase(ReadIfThere(mapName)), phase);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(ProgramRun::Wait(pid, std::chrono::seconds(10)), 128 + SIGKILL);
    for (const auto& r : LoggedReads(log, logFrom)) {
      for (uint64_t s = r.offset / 512; s < (r.offset + r.count) / 512; ++s) {
        ASSERT_EQ(finished.count(s), 0u) << "sector " << s << " read again, killed in " << phase;
      }
    }
  }
  const std::set<uint64_t> finished = Finished(ReadIfThere(mapName));
  auto server = Serve(2);
  const long logFrom = 0;
  const ProgramRun last = Rescue(*server, "out.img");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(last.Run(), 1) << last.Err() << server->Log();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const auto& r : LoggedReads(log, logFrom)) {
    ASSERT_EQ(finished.count(r.offset / 512), 0u) << "sector " << r.offset / 512;
  }
  EXPECT_TRUE(ReadFile(dir.File("out.img")) == ReadFile(dir.File("whole.img")));
  const std::string map = ReadFile(mapName);
  EXPECT_EQ(BlockLines(map), BlockLines(ReadFile(dir.File("whole.img.map"))));
  EXPECT_EQ(MapPhase(map), '+');
  // Progress lines on stderr, no more than one a second.
  size_t lines = 0;
  for (size_t at = 0; (at = last.Err().find("rescue: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_LE(lines, static_cast<size_t>(seconds) + 1) << last.Err();
}

// A run stopped in its trimming pass is finished by GNU ddrescue from the healthy original:
// it reads only what our map left unfinished, and ends with the original and a done map.
TEST_F(RescueTest, GnuDdrescueCompletesTheImageFromTheMap) {
  auto server = Serve(2);
  const std::string mapName = dir.File("out.img.map");
  const pid_t pid = Rescue(*server, "out.img").Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (MapPhase(ReadIfThere(mapName)) != '*' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ProgramRun::Wait(pid, std::chrono::seconds(10));
  const std::string ours = ReadFile(mapName);
  ASSERT_EQ(MapPhase(ours), '*') << ours;
  const std::set<uint64_t> finished = Finished(ours);
  ASSERT_GT(finished.size(), kSectors / 2);

  int status = -1;
  Command("cd '" + dir.path().string() +
              "' && ddrescue -r1 --log-reads=ddrescue-reads.log source.img out.img out.img.map "
              ">/dev/null 2>&1",
          &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ReadFile(dir.File("out.img")) == original);
  Command("ddrescuelog -D '" + mapName + "'", &status);
  EXPECT_EQ(status, 0) << ReadFile(mapName);
  const std::string reads = ReadFile(dir.File("ddrescue-reads.log"));
  size_t count = 0;
  for (size_t at = 0; at < reads.size(); at = reads.find('\n', at) + 1) {
    unsigned long long pos = 0, size = 0;
    if (reads[at] == '#' || std::sscanf(reads.c_str() + at, "%llx %llu", &pos, &size) != 2) {
      if (reads.find('\n', at) == std::string::npos) break;
      continue;
    }
    ++count;
    for (uint64_t s = pos / 512; s < (pos + size + 511) / 512; ++s) {
      ASSERT_EQ(finished.count(s), 0u) << "ddrescue read finished sector " << s;
    }
    if (reads.find('\n', at) == std::string::npos) break;
  }
  EXPECT_GT(count, 0u);
}

TEST_F(RescueTest, RefusesWithAMessageAndTouchesNothing) {
  auto server = Serve();
  WriteFile(dir.File("big.map"), "0x0 ? 1\n0x0 0x400000 ?\n");
  WriteFile(dir.File("half.map"), "0x0 ? 1\n0x0 0x100000 ?\n");
  WriteFile(dir.File("done.map"), "0x0 + 1\n0x0 0x100000 ?\n0x100000 0x100000 +\n");
  struct Case {
    std::vector<std::string> args;  // after --rescue DISK
    const char* message;
    const char* absent;  // a file the refusal must not have made
  };
  const Case cases[] = {
      {{"source.img"}, "The image cannot be the disk itself", nullptr},
      {{"new.img", "big.map"}, "big.map: line 2: the map is of a larger disk", "new.img"},
      {{"new.img", "half.map"},
       "half.map: the map covers 1048576 bytes; this disk has 2097152",
       "new.img"},
      {{"nowhere/new.img"}, "nowhere/new.img.map: No such directory", nullptr},
      {{"new.img", "nowhere/new.map"}, "nowhere/new.map: No such directory", "new.img"},
      {{"new.img", "new.img"}, "The map cannot be the image", "new.img"},
      // Another image's map: what it calls rescued is not in this new image.
      {{"new.img", "done.map"},
       "done.map: it calls sectors rescued that new.img (0 bytes) does not hold",
       "new.img"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.directory = dir.path().string();
    // The disk is the file itself where the image would be it, else the server.
    run.args = {"--rescue", c.args[0] == "source.img" ? "source.img" : server->Uri()};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run.Run(), 2) << c.message;
    EXPECT_NE(run.Err().find(c.message), std::string::npos) << run.Err();
    if (c.absent != nullptr) {
      EXPECT_FALSE(std::filesystem::exists(dir.File(c.absent))) << c.message;
    }
  }
  EXPECT_TRUE(ReadFile(source) == original);
  EXPECT_EQ(ReadFile(dir.File("big.map")), "0x0 ? 1\n0x0 0x400000 ?\n");
  EXPECT_EQ(LoggedReads(log).size(), 0u);  // nothing was read from a refused run's disk
}

// Where the image cannot be written (another user's directory) or fills its file system:
// a refusal before anything is read, or a stop whose map holds only what the image holds.
TEST_F(RescueTest, UnwritableOrFullFileSystemKeepsTheMapTrue) {
  chmod(dir.path().c_str(), 0755);
  chmod(source.c_str(), 0644);
  const std::string base = dir.path().string();
  // Where the ordinary user's run keeps its output.
  const std::string theirs = dir.File("output");
  std::filesystem::create_directory(theirs);
  chmod(theirs.c_str(), 0777);
  EXPECT_IN_CHILD([&] {
    if (const std::string s = child_process::BecomeOrdinaryUser(); !s.empty()) return s;
    ProgramRun run;
    run.directory = theirs;
    run.args = {"--rescue", base + "/source.img", base + "/theirs.img"};
    const std::optional<int> status = run.Run();
    if (status == 127) return std::string("SKIP: the program is out of reach of another user");
    std::string found = child_process::Check(status == 2, "not refused: " + run.Err());
    found += child_process::Check(run.Err().find("Permission denied") != std::string::npos,
                                  "no message: " + run.Err());
    return found;
  });
  const char* wanted = std::getenv("HDSECTOR_LOOP_TESTS");
  if (geteuid() != 0 || wanted == nullptr || std::string(wanted) != "1") {
    GTEST_SKIP() << "the full file system runs as root with HDSECTOR_LOOP_TESTS=1";
  }
  const std::string small = dir.File("small");
  std::filesystem::create_directory(small);
  EXPECT_IN_CHILD([&] {
    if (const std::string s = child_process::MountTmpfs(small, "size=1m"); !s.empty()) return s;
    ProgramRun run;
    run.directory = base;
    // The map beside, where there is room: it must hold no more than the image.
    run.args = {"--rescue", source, small + "/out.img", "full.map"};
    std::string found = child_process::Check(run.Run() == 2, "not a failure: " + run.Err());
    const std::string summary = run.Output("stdout.txt");
    found += child_process::Check(summary.find("No space left on device") != std::string::npos,
                                  "no message: " + summary);
    // Whatever the map calls finished is in the image as the source has it.
    const std::string image = ReadFile(small + "/out.img");
    const std::set<uint64_t> finished = Finished(ReadFile(base + "/full.map"));
    // The summary tells what the map holds, not what was read into a lost write.
    found += child_process::Check(
        summary.find("rescued " + std::to_string(finished.size() * 512) + " B") == 0 ||
            summary.find("(" + std::to_string(finished.size()) + " sectors of") !=
                std::string::npos,
        "summary: " + summary + " finished: " + std::to_string(finished.size()));
    for (const uint64_t s : finished) {
      if (image.compare(s * 512, 512, original, s * 512, 512) != 0) {
        return found + "sector " + std::to_string(s) + " is not the source's\n";
      }
    }
    return found;
  });
}

// In a directory every user may write, an image or map that is not ours alone is not
// used: a planted map would say what is never read, a planted image would get the disk.
TEST_F(RescueTest, AnImageOrMapOthersOwnOrMayWriteIsRefused) {
  SKIP_UNLESS_ROOT();
  auto server = Serve();
  const std::string done = "0x0 + 1\n0x0 0x200000 +\n";  // the whole disk rescued
  struct Case {
    const char* what;
    const char* planted;  // "image", "map", or "link": another name of a file of ours
    bool attackers;       // the attacker's file (0666), else ours left writable by all
  } cases[] = {
      {"the attacker's image", "image", true},
      {"the attacker's map", "map", true},
      {"our image, writable by all", "image", false},
      // Where hard links are not protected, anyone may give a file of ours a name here.
      {"a hard link to a file of ours", "link", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const shared_dir::SharedDir shared(01777);
    const std::string image = shared.File("out.img");
    const bool link = std::string(c.planted) == "link";
    const std::string planted = std::string(c.planted) == "map" ? image + ".map"
                                : link                          ? dir.File("elsewhere.img")
                                                                : image;
    const std::string bytes = planted == image || link ? std::string(kSectors * 512, 'A') : done;
    if (c.attackers) {
      ASSERT_EQ(shared_dir::PlantFile(planted, bytes), "");
    } else if (link) {
      WriteFile(planted, bytes);
      ::chmod(planted.c_str(), 0600);
      ASSERT_EQ(::link(planted.c_str(), image.c_str()), 0);
    } else {
      WriteFile(planted, bytes);
      ::chmod(planted.c_str(), 0666);
    }
    ProgramRun run = Rescue(*server, image);
    EXPECT_EQ(run.Run(), 2);
    EXPECT_NE(run.Err().find("A file others own or may write: not used"), std::string::npos)
        << run.Err();
    EXPECT_EQ(ReadFile(planted), bytes);
    EXPECT_EQ(std::filesystem::exists(image), planted == image || link);
  }
  EXPECT_EQ(LoggedReads(log).size(), 0u);
}

// What a stopped run has left is told apart: never read, or in a failed cluster and
// waiting for trimming and scraping.
TEST(RescueSummary, SaysWhatIsLeftAndWhy) {
  const struct {
    uint64_t rescued, bad, untried;
    const char* left;  // the line, or nullptr for none
  } cases[] = {
      {4096, 0, 0, nullptr},
      {1000, 0, 3096, "not finished: 3096 sectors\n"},
      {1000, 16, 3000, "not finished: 3080 sectors (80 to trim or scrape)\n"},
      {4000, 16, 0, "not finished: 80 sectors (80 to trim or scrape)\n"},
  };
  for (const auto& c : cases) {
    app::RescueOutcome o;
    o.end = app::RescueEnd::Stopped;
    o.total = 4096;
    o.rescued = c.rescued;
    o.bad = c.bad;
    o.untried = c.untried;
    const std::string text = app::RescueSummary(o);
    const size_t at = text.find("not finished");
    if (c.left == nullptr) {
      EXPECT_EQ(at, std::string::npos) << text;
    } else {
      EXPECT_EQ(text.substr(at, std::string(c.left).size()), c.left) << text;
    }
  }
}

// A stopping signal ends the run after the read in hand: the map is saved with what was
// rescued, and the process ends by the signal.
TEST_F(RescueTest, SigtermStopsWithTheMapSaved) {
  auto server = Serve(2);
  const std::string mapName = dir.File("out.img.map");
  const ProgramRun run = Rescue(*server, "out.img");
  const pid_t pid = run.Start();
  // Some way into the copying pass, by the server's count of reads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (LoggedReads(log).size() < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ProgramRun::Wait(pid, std::chrono::seconds(10)), 128 + SIGTERM);
  const std::string map = ReadFile(mapName);
  EXPECT_NE(MapPhase(map), '+');
  const std::set<uint64_t> finished = Finished(map);
  EXPECT_FALSE(finished.empty()) << map;
  const std::string image = ReadFile(dir.File("out.img"));
  for (const uint64_t s : finished) {
    ASSERT_TRUE(image.compare(s * 512, 512, original, s * 512, 512) == 0) << "sector " << s;
  }
  EXPECT_NE(run.Output("stdout.txt").find("stopped: run it again to resume"), std::string::npos)
      << run.Output("stdout.txt");
}

// However long a pass runs, the map on the disk is at most 30 s behind it: here every read
// takes a second of the machine's clock.
class RescueClockTest : public transfer_testing::TransferTest {};

TEST_F(RescueClockTest, TheMapIsSavedAtLeastEvery30Seconds) {
  ScratchDir dir;
  machine.dosDrives().driveC = dir.path().string();
  AttachPatternDisk(56 * 40);
  std::vector<size_t> finishedOnDisk;  // what the saved map called finished, at each read
  spy().onRequest = [&](const transfer_testing::Request&) {
    nowMs += 1000;
    finishedOnDisk.push_back(Finished(ReadIfThere(dir.File("r.map"))).size());
  };
  class Silent : public app::RescueWatch {
    void Progress(const app::RescueMap&, uint64_t) override {}
    bool StopAsked() override { return false; }
  } silent;
  const app::RescueOutcome out = app::RunRescue({.image = "C:\\r.img", .map = "C:\\r.map"}, silent);
  EXPECT_EQ(out.end, app::RescueEnd::AllRescued) << out.message;
  ASSERT_EQ(finishedOnDisk.size(), 40u);
  // Read k (from 0) comes at second k + 1: until 30 s have passed the saved map holds
  // nothing finished, soon after it holds what was read by then.
  for (size_t k = 0; k < finishedOnDisk.size(); ++k) {
    const size_t saved = finishedOnDisk[k];
    if (k < 30) {
      EXPECT_EQ(saved, 0u) << "read " << k;
    } else if (k >= 32) {
      EXPECT_GE(saved, 56u * 29) << "read " << k;
    }
  }
}

}  // namespace
