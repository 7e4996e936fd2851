// Sequential 16-sector writes through the model onto an image file, as the transfers
// make them, against dd bs=1M conv=notrunc,fdatasync of the same bytes, in one run:
//   - the sync scheme as the program runs it: long work with busy frames (after writes
//     at most one each 100 ms, each after a sync of what was written) and a commit at
//     the end;
//   - one sync at the end only (no frames);
//   - a sync after every request, as the disk layer did before, on a smaller part.
//
//   bench_disk_write [MiB]   (default 1024; files under $TMPDIR, removed afterwards)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hddll/disk_request.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"

namespace {

constexpr int kRounds = 3;
constexpr int16_t kChunk = 16;

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok =
      storage::WriteFully(fd, bytes.data(), bytes.size(), 0) == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Counts the frames of long work, as a terminal would present them.
class CountingHost : public pc::Host {
 public:
  void Poll(pc::Machine&, pc::PollKind, uint32_t) override {}
  void Busy(pc::Machine&) override { ++frames; }
  uint64_t frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const uint64_t bytes = mebibytes << 20;
  const uint64_t sectors = bytes / storage::kSectorBytes;
  const std::filesystem::path scratch = bench::ScratchDirectory();
  if (scratch.empty()) return 1;
  const std::string image = (scratch / "disk.img").string();
  const std::string source = (scratch / "source.bin").string();
  std::printf("making a %llu MiB image and source under %s\n",
              static_cast<unsigned long long>(mebibytes), scratch.c_str());
  const std::vector<uint8_t> data = bench::RandomBytes(bytes);
  if (!WriteWholeFile(image, std::vector<uint8_t>(bytes, 0xA5)) || !WriteWholeFile(source, data)) {
    std::fprintf(stderr, "bench: cannot make the files\n");
    return 1;
  }

  pc::Machine machine;
  CountingHost host;
  machine.SetHost(&host);
  const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  machine.AttachDisk(std::make_unique<storage::FileDisk>(fd, image, sectors, false));
  program::Run binding(machine);
  uint64_t failures = 0;
  hddll::SectorBuffer chunk(kChunk * storage::kSectorBytes, '\0');
  // Writes sectors [0, count) from the source bytes, then commits.
  auto writes = [&](uint64_t count, bool syncEach) {
    for (uint64_t i = 0; i + kChunk <= count; i += kChunk) {
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * storage::kSectorBytes),
                  chunk.size(), chunk.begin());
      if (hddll::DiskRequest(hddll::kWriteSectors, static_cast<double>(i), kChunk, chunk) != 0) {
        ++failures;
      }
      if (syncEach && hddll::DiskSync() != 0) ++failures;
    }
    if (hddll::DiskSync() != 0) ++failures;
  };
  const auto realClock = [start = std::chrono::steady_clock::now()] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  };
  const auto stoppedClock = [] { return uint64_t{0}; };

  std::vector<double> dd, scheme, oneSync;
  uint64_t frames = 0;
  for (int round = 0; round < kRounds; ++round) {
    dd.push_back(bench::Seconds([&] {
      bench::Shell("dd if=" + bench::Quoted(source) + " of=" + bench::Quoted(image) +
                   " bs=1M conv=notrunc,fdatasync status=none");
    }));
    machine.clock().Set(realClock);
    host.frames = 0;
    scheme.push_back(bench::Seconds([&] { writes(sectors, false); }));
    frames = std::max(frames, host.frames);
    machine.clock().Set(stoppedClock);  // never a frame: the commit is the only sync
    oneSync.push_back(bench::Seconds([&] { writes(sectors, false); }));
  }
  const uint64_t eachSectors = std::min<uint64_t>(sectors, uint64_t{64} << 11);  // 64 MiB
  const double each = bench::Seconds([&] { writes(eachSectors, true); });

  auto rate = [](double s, uint64_t n) { return static_cast<double>(n) / s / (1 << 20); };
  auto best = bench::Best;
  auto median = bench::Median;
  std::printf("%llu MiB written per run, %d rounds: best (median)\n",
              static_cast<unsigned long long>(mebibytes), kRounds);
  auto line = [&](const char* name, const std::vector<double>& t) {
    std::printf("%-52s %6.0f (%6.0f) MiB/s  %5.2f (%5.2f) of dd\n", name, rate(best(t), bytes),
                rate(median(t), bytes), best(dd) / best(t), median(dd) / median(t));
  };
  line("dd bs=1M conv=notrunc,fdatasync", dd);
  line("DiskRequest (3, i, 16), busy frames + commit", scheme);
  line("DiskRequest (3, i, 16), one commit at the end", oneSync);
  std::printf("%-52s %6.0f MiB/s           %5.2f of dd (%llu MiB, one run)\n",
              "DiskRequest (3, i, 16), a sync after every request",
              rate(each, eachSectors * storage::kSectorBytes),
              rate(best(dd), bytes) == 0
                  ? 0.0
                  : rate(each, eachSectors * storage::kSectorBytes) / rate(best(dd), bytes),
              static_cast<unsigned long long>(eachSectors >> 11));
  std::printf("busy frames (each after a sync) in the slowest scheme run: %llu\n",
              static_cast<unsigned long long>(frames));
  std::printf("failed requests: %llu\n", static_cast<unsigned long long>(failures));
  machine.SetHost(nullptr);
  std::filesystem::remove_all(scratch);
  return failures == 0 ? 0 : 1;
}
