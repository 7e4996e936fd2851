// Sequential reads of a 2 GiB image in the page cache: DiskRequest (2, i, 16) through the
// model, with several read-ahead windows, and the read-in-place view, against cat and
// dd bs=8K of the same file, in one run, as rates and ratios (best and median of 5).
//
//   bench_disk_read [--hot] [IMAGE]   (default: a 2 GiB image made under $TMPDIR and
//                                      removed; --hot skips the runs from the medium)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hddll/disk_request.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::filesystem::path scratch;
  bool hotOnly = false;
  if (argc > 1 && std::string(argv[1]) == "--hot") {
    hotOnly = true;
    --argc;
    ++argv;
  }
  path = bench::ImageInPageCache(argc > 1 ? argv[1] : nullptr, kImageBytes, scratch);
  if (path.empty()) return 1;
  const uint64_t bytes = std::filesystem::file_size(path);
  const uint64_t sectors = bytes / storage::kSectorBytes;
  const std::string quoted = bench::Quoted(path);

  uint64_t failures = 0, checksum = 0;
  // Sequential DiskRequest (2, i, 16) over the whole image on drive 80h.
  auto requests = [&] {
    hddll::SectorBuffer buffer;
    for (uint64_t i = 0; i + 16 <= sectors; i += 16) {
      if (hddll::DiskRequest(hddll::kReadSectors, static_cast<double>(i), 16, buffer) != 0) {
        ++failures;
      }
      checksum += static_cast<uint8_t>(buffer[i % 8192]);
    }
  };
  // The same through the read-in-place view, as the bulk readers use it.
  auto inPlace = [&] {
    std::span<const uint8_t> view;
    for (uint64_t i = 0; i + 16 <= sectors; i += 16) {
      if (hddll::DiskReadInPlace(static_cast<double>(i), 16, view) != 0) ++failures;
      checksum += view[i % 8192];
    }
  };
  // Read-ahead windows to compare, in sectors: the device's default (256 KiB), then 64 KiB,
  // 1 MiB and 4 MiB.
  const std::vector<uint32_t> windows = {storage::FileDisk::kDefaultWindowSectors, 128, 2048, 8192};
  std::vector<std::unique_ptr<pc::Machine>> machines;
  for (const uint32_t w : windows) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    machines.push_back(std::make_unique<pc::Machine>());
    machines.back()->AttachDisk(std::make_unique<storage::FileDisk>(fd, path, sectors, true, w));
  }

  // Rounds interleave the contenders so that a noisy neighbour hurts them alike.
  std::vector<double> cat, dd, inPlaceTimes;
  std::vector<std::vector<double>> request(windows.size());
  for (int round = 0; round < kRounds; ++round) {
    cat.push_back(bench::Seconds([&] { bench::Shell("cat " + quoted + " > /dev/null"); }));
    dd.push_back(bench::Seconds(
        [&] { bench::Shell("dd if=" + quoted + " of=/dev/null bs=8K status=none"); }));
    // The model's contenders take turns at coming first, after the tools, whose runs leave
    // the caches as they will.
    for (size_t k = 0; k <= windows.size(); ++k) {
      const size_t w = (k + static_cast<size_t>(round)) % (windows.size() + 1);
      if (w == windows.size()) {
        program::Run binding(*machines[0]);
        inPlaceTimes.push_back(bench::Seconds(inPlace));
      } else {
        program::Run binding(*machines[w]);
        request[w].push_back(bench::Seconds(requests));
      }
    }
  }

  auto rate = [&](double s) { return static_cast<double>(bytes) / s / (1 << 20); };
  auto best = bench::Best;
  auto median = bench::Median;
  std::printf("image: %llu bytes in the page cache, %d rounds: best (median)\n",
              static_cast<unsigned long long>(bytes), kRounds);
  auto line = [&](const std::string& name, const std::vector<double>& t) {
    std::printf("%-44s %6.0f (%6.0f) MiB/s  %5.2f (%5.2f) of cat  %5.2f (%5.2f) of dd\n",
                name.c_str(), rate(best(t)), rate(median(t)), best(cat) / best(t),
                median(cat) / median(t), best(dd) / best(t), median(dd) / median(t));
  };
  line("cat", cat);
  line("dd bs=8K", dd);
  for (size_t w = 0; w < windows.size(); ++w) {
    line("DiskRequest (2, i, 16), window " + std::to_string(windows[w] / 2) + " KiB" +
             (w == 0 ? " *" : ""),
         request[w]);
  }
  line("DiskReadInPlace (i, 16), window " + std::to_string(windows[0] / 2) + " KiB *",
       inPlaceTimes);

  // The same from the medium: the image dropped from the page cache before each run.
  auto evict = [&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  if (hotOnly) {
    std::printf("* the device's default. failed requests: %llu (checksum %llu)\n",
                static_cast<unsigned long long>(failures),
                static_cast<unsigned long long>(checksum));
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    return failures == 0 ? 0 : 1;
  }
  evict();
  const double coldCat = bench::Seconds([&] { bench::Shell("cat " + quoted + " > /dev/null"); });
  evict();
  const double coldDd =
      bench::Seconds([&] { bench::Shell("dd if=" + quoted + " of=/dev/null bs=8K status=none"); });
  std::printf("from the medium (evicted before each run, one run each):\n");
  std::printf("%-44s %7.0f MiB/s  %5.2f of cat\n", "cat", rate(coldCat), 1.0);
  std::printf("%-44s %7.0f MiB/s  %5.2f of cat\n", "dd bs=8K", rate(coldDd), coldCat / coldDd);
  for (size_t w = 0; w < windows.size(); ++w) {
    evict();
    program::Run binding(*machines[w]);
    const double t = bench::Seconds(requests);
    const std::string name = "DiskRequest (2, i, 16), window " + std::to_string(windows[w] / 2) +
                             " KiB" + (w == 0 ? " *" : "");
    std::printf("%-44s %7.0f MiB/s  %5.2f of cat  %5.2f of dd\n", name.c_str(), rate(t),
                coldCat / t, coldDd / t);
  }
  std::printf("* the device's default. failed requests: %llu (checksum %llu)\n",
              static_cast<unsigned long long>(failures), static_cast<unsigned long long>(checksum));
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return failures == 0 ? 0 : 1;
}
