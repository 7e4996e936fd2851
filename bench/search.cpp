// The partition search over a 2 GiB image in the page cache: the scan for 55h AAh as the
// program runs it (16-sector DiskRequest chunks, the percentage after each, the end
// button polled), beside cat and grep of the same file in one run, as rates and ratios;
// with the rate of the percentage frames a 60 Hz host presented. Then the whole program
// on a pseudo-terminal: menu item 4, a click on the start button, the result list.
//
//   bench_search [IMAGE [scan]]   (default: a 2 GiB image made under $TMPDIR and removed;
//                                  scan: the scan alone, for a profiler)

#include "app/search.h"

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

#include "pc/disk_image.h"
#include "pc/machine.h"
#include "pty_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr int kRounds = 3;

double Seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool MakeImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> block(1 << 20);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint64_t done = 0; done < kImageBytes; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      for (size_t k = 0; k < 8; ++k) block[i + k] = static_cast<uint8_t>(x >> (8 * k));
    }
    if (pc::WriteFully(fd, block.data(), block.size(), done) != block.size()) {
      ::close(fd);
      return false;
    }
  }
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench: '%s' failed\n", command.c_str());
    std::exit(1);
  }
}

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
  if (argc > 1) {
    path = argv[1];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hdsector-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    scratch = tmpl;
    path = (scratch / "disk.img").string();
    std::printf("making a 2 GiB image at %s\n", path.c_str());
    if (!MakeImage(path)) {
      std::fprintf(stderr, "bench: cannot make %s\n", path.c_str());
      return 1;
    }
  }
  const uint64_t bytes = std::filesystem::file_size(path);
  const uint64_t sectors = bytes / pc::kSectorBytes;
  const std::string quoted = "'" + path + "'";
  Shell("cat " + quoted + " > /dev/null");  // into the page cache

  pc::Machine machine;
  FrameCounter host;
  machine.SetHost(&host);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  machine.AttachDisk(std::make_unique<pc::FileDisk>(fd, path, sectors, true));
  pc::MachineBinding binding(machine);

  if (argc > 2 && std::string(argv[2]) == "scan") {
    for (int round = 0; round < kRounds; ++round) {
      const double s = Seconds([&] {
        app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(sectors) - 16, sectors, true);
      });
      std::printf("scan: %.0f MiB/s\n", static_cast<double>(bytes) / s / (1 << 20));
    }
    return 0;
  }
  double cat = 1e30, grep = 1e30, scan = 1e30, scanFrames = 0;
  app::SearchResult result;
  for (int round = 0; round < kRounds; ++round) {
    cat = std::min(cat, Seconds([&] { Shell("cat " + quoted + " > /dev/null"); }));
    grep =
        std::min(grep, Seconds([&] {
                   Shell("LC_ALL=C grep -c -obUaP '\\x55\\xaa' " + quoted + " | cat > /dev/null");
                 }));
    host.frames = 0;
    const double s = Seconds([&] {
      result = app::ScanDisk(app::kSignaturePattern, 0, static_cast<double>(sectors) - 16, sectors,
                             true);
    });
    if (s < scan) {
      scan = s;
      scanFrames = static_cast<double>(host.frames);
    }
  }

  auto rate = [&](double s) { return static_cast<double>(bytes) / s / (1 << 20); };
  std::printf("image: %llu bytes in the page cache, best of %d rounds\n",
              static_cast<unsigned long long>(bytes), kRounds);
  std::printf("%-44s %7.0f MiB/s\n", "cat", rate(cat));
  std::printf("%-44s %7.0f MiB/s\n", "grep -c -obUaP '\\x55\\xaa'", rate(grep));
  std::printf("%-44s %7.0f MiB/s  %5.2f of cat  %5.2f x grep\n", "search for 55h AAh (the scan)",
              rate(scan), cat / scan, grep / scan);
  std::printf("percentage frames presented: %.0f in %.2f s, %.1f a second\n", scanFrames, scan,
              scanFrames / scan);
  std::printf("found: %llu matches, %zu candidates, %llu unreadable chunks\n",
              static_cast<unsigned long long>(result.matchCount), result.candidates.size(),
              static_cast<unsigned long long>(result.unreadableChunks));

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
