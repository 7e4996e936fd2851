// The partition search over a 2 GiB image in the page cache: the scan for 55h AAh as the
// program runs it (16-sector DiskRequest chunks, the percentage after each, the end
// button polled), beside cat and grep of the same file in one run, as rates and ratios;
// with the rate of the percentage frames a 60 Hz host presented. Then the whole program
// on a pseudo-terminal: menu item 4, a click on the start button, the result list.
//
//   bench_search [IMAGE [scan]]   (default: a 2 GiB image made under $TMPDIR and removed;
//                                  scan: the scan alone, for a profiler)

#include "app/search/search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pc/machine.h"
#include "program/program.h"
#include "pty_harness.h"
#include "storage/disk_image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr int kRounds = 3;

// Presents a frame as the terminal host does: at most every 1/60 s, when the text page
// changed since the last one.
class FrameCounter : public pc::Host {
 public:
  void Poll(pc::Machine& m, pc::PollKind, uint32_t) override {
    const auto now = Clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::microseconds(16667);
    const auto page = m.memory().TextPage();
    if (std::equal(page.begin(), page.end(), shown_.begin())) return;
    std::copy(page.begin(), page.end(), shown_.begin());
    ++frames;
  }
  uint64_t frames = 0;

 private:
  Clock::time_point next_{};
  std::array<uint8_t, 4000> shown_{};
};

// The whole program on a pseudo-terminal: seconds from the click on the start button to
// the result list, or a negative value when it did not come.
double ProgramSeconds(const std::string& path) {
  testing_support::PtyHarness::Options o;
  o.args = {"--read-only", path};
  testing_support::PtyHarness p(o);
  if (!p.WaitForRowContaining(25, "总扇区:")) return -1;
  p.Send("\r");
  if (!p.WaitForRowContaining(21, "查找")) return -1;
  p.Send("\x1b[B\x1b[B\x1b[B\r");
  if (!p.WaitForRowContaining(7, "查找分区")) return -1;
  const auto start = Clock::now();
  p.Send("\x1b[<0;24;17M\x1b[<0;24;17m");
  // The quick pass's list first; F runs the full scan, which is timed with it.
  if (!p.WaitFor([&] { return p.Row(19).find("by the quick pass") != std::string::npos; },
                 std::chrono::milliseconds(120000))) {
    return -1;
  }
  p.Send("f");
  if (!p.WaitFor([&] { return p.Row(19).find("candidates in") != std::string::npos; },
                 std::chrono::milliseconds(120000))) {
    return -1;
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("program: %s\n", p.Row(19).c_str());
  p.Signal(SIGTERM);
  p.WaitForExit();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::filesystem::path scratch;
  path = bench::ImageInPageCache(argc > 1 ? argv[1] : nullptr, kImageBytes, scratch);
  if (path.empty()) return 1;
  const uint64_t bytes = std::filesystem::file_size(path);
  const uint64_t sectors = bytes / storage::kSectorBytes;
  const std::string quoted = bench::Quoted(path);

  pc::Machine machine;
  FrameCounter host;
  machine.SetHost(&host);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  machine.AttachDisk(std::make_unique<storage::FileDisk>(fd, path, sectors, true));
  program::Run binding(machine);

  if (argc > 2 && std::string(argv[2]) == "scan") {
    for (int round = 0; round < kRounds; ++round) {
      const double s = bench::Seconds([&] {
        app::SearchProgressLine line;
        app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(sectors) - 16, sectors, line);
      });
      std::printf("scan: %.0f MiB/s\n", static_cast<double>(bytes) / s / (1 << 20));
    }
    return 0;
  }
  double cat = 1e30, grep = 1e30, scan = 1e30, plain = 1e30, scanFrames = 0;
  app::SearchResult result;
  for (int round = 0; round < kRounds; ++round) {
    cat = std::min(cat, bench::Seconds([&] { bench::Shell("cat " + quoted + " > /dev/null"); }));
    grep = std::min(
        grep, bench::Seconds([&] {
          bench::Shell("LC_ALL=C grep -c -obUaP '\\x55\\xaa' " + quoted + " | cat > /dev/null");
        }));
    host.frames = 0;
    const double s = bench::Seconds([&] {
      app::SearchProgressLine line;
      result = app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(sectors) - 16, sectors,
                             line);
    });
    if (s < scan) {
      scan = s;
      scanFrames = static_cast<double>(host.frames);
    }
    // The same scan with the checks of every sector off: a two-byte pattern other than
    // the signature goes through the same reads and the same searcher, and nothing else.
    plain =
        std::min(plain, bench::Seconds([&] {
                   app::SearchProgressLine line;
                   app::ScanDisk("\x55\xAB", 0, static_cast<double>(sectors) - 16, sectors, line);
                 }));
  }

  auto rate = [&](double s) { return static_cast<double>(bytes) / s / (1 << 20); };
  std::printf("image: %llu bytes in the page cache, best of %d rounds\n",
              static_cast<unsigned long long>(bytes), kRounds);
  std::printf("%-44s %7.0f MiB/s\n", "cat", rate(cat));
  std::printf("%-44s %7.0f MiB/s\n", "grep -c -obUaP '\\x55\\xaa'", rate(grep));
  std::printf("%-44s %7.0f MiB/s  %5.2f of cat  %5.2f x grep\n", "search for 55h AAh (the scan)",
              rate(scan), cat / scan, grep / scan);
  std::printf("%-44s %7.0f MiB/s  checks on at %5.2f of its rate\n",
              "the same scan, no checks (pattern 55h ABh)", rate(plain), plain / scan);
  std::printf("percentage frames presented: %.0f in %.2f s, %.1f a second\n", scanFrames, scan,
              scanFrames / scan);
  std::printf(
      "found: %llu matches, %zu candidates, %zu other boot sectors, %llu unreadable chunks\n",
      static_cast<unsigned long long>(result.matchCount), result.findings.volumes.size(),
      result.findings.bootCode.size(), static_cast<unsigned long long>(result.unreadableChunks));

  const double program = ProgramSeconds(path);
  if (program > 0) {
    std::printf("%-44s %7.0f MiB/s  %5.2f of cat\n", "the program on a terminal (one run)",
                rate(program), cat / program);
  } else {
    std::printf("the program on a terminal: no result list\n");
  }
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return 0;
}
