// The quick pass on a slow disk: a 256 GiB sparse image whose volumes fill it (a GPT of
// eight partitions: seven ext4, one FAT32, made by sfdisk, mkfs.ext4 and mkfs.fat), served
// by nbdkit through its rate filter at 100 MB/s (rate=800M: it counts bits). In one run: the time
// of `hdsector --list --quick` through the server, against the time a full read of the disk takes
// through the same server (a 512 MiB slice read as the full scan reads it, in 128 KiB requests,
// scaled to the disk), and the quick list's volumes against the full scan's (run on the image file
// itself, whose holes cost nothing).
//
//   bench_quick_search [DIRECTORY]   (default: a scratch directory under $TMPDIR, removed)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "storage/disk_nbd.h"

namespace {

constexpr uint64_t kDiskBytes = uint64_t{256} << 30;
constexpr uint64_t kSliceBytes = uint64_t{512} << 20;
constexpr uint64_t kParts = 8;

std::string Output(const std::string& command) {
  std::string text;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  return text;
}

// The volume lines of a --list text (those that start with a mark or a blank and a
// sector, not the table's entry rows).
std::vector<std::string> VolumeLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.find("  ext4 ") != std::string::npos || line.find("  FAT32 ") != std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : bench::ScratchDirectory();
  const bool owned = argc <= 1;
  if (dir.empty()) return 1;
  const std::string image = (dir / "big.img").string();
  auto q = bench::Quoted;
  std::printf("making a 256 GiB sparse image of %llu volumes at %s\n",
              static_cast<unsigned long long>(kParts), image.c_str());
  bench::Shell("truncate -s 256G " + q(image));
  std::string layout = "label: gpt\n";
  for (uint64_t i = 0; i + 1 < kParts; ++i) layout += "size=32767MiB\n";
  layout += "size=+\n";
  bench::Shell("printf '" + layout + "' | sfdisk -q " + q(image));
  // Starts and sizes from sfdisk's own dump.
  const std::string dump = Output("sfdisk -d " + q(image));
  std::vector<std::pair<uint64_t, uint64_t>> parts;
  for (size_t at = dump.find("start="); at != std::string::npos; at = dump.find("start=", at + 1)) {
    const uint64_t start = std::stoull(dump.substr(at + 6));
    const uint64_t size = std::stoull(dump.substr(dump.find("size=", at) + 5));
    parts.emplace_back(start, size);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [start, sectors] = parts[i];
    if (i == 3) {
      bench::Shell("mkfs.fat -F 32 --offset=" + std::to_string(start) + " " + q(image) + " " +
                   std::to_string(sectors / 2) + " > /dev/null");
    } else {
      bench::Shell("mkfs.ext4 -q -F -b 4096 -E offset=" + std::to_string(start * 512) +
                   ",lazy_itable_init=1,lazy_journal_init=1,nodiscard " + q(image) + " " +
                   std::to_string(sectors / 8));
    }
  }

  const std::string socket = (dir / "nbd.sock").string(), pidFile = (dir / "nbdkit.pid").string();
  bench::Shell("nbdkit --readonly -U " + q(socket) + " -P " + q(pidFile) + " --filter=rate file " +
               q(image) + " rate=800M");
  for (int i = 0; i < 200 && !std::filesystem::exists(pidFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string uri = "nbd+unix:///?socket=" + socket;
  const std::string bin = q(HDSECTOR_BINARY);
  std::string quick;
  const double quickSeconds =
      bench::Seconds([&] { quick = Output(bin + " --list --quick " + q(uri) + " 2>/dev/null"); });

  // The full scan's reads on a slice: 128 KiB requests from the disk's start.
  storage::DiskOpenResult opened = storage::OpenNbdDisk(uri, true);
  if (!opened.disk) {
    std::fprintf(stderr, "bench: cannot open %s\n", uri.c_str());
    return 1;
  }
  std::vector<uint8_t> chunk(256 * 512);
  const double slice = bench::Seconds([&] {
    for (uint64_t lba = 0; lba < kSliceBytes / 512; lba += 256) {
      if (opened.disk->Read(lba, 256, chunk) != 0) {
        std::fprintf(stderr, "bench: read failed at %llu\n", static_cast<unsigned long long>(lba));
        std::exit(1);
      }
    }
  });
  const double fullSeconds = slice * static_cast<double>(kDiskBytes / kSliceBytes);
  opened.disk.reset();
  bench::Shell("kill $(cat " + q(pidFile) + ")");

  const std::string full = Output(bin + " --list " + q(image) + " 2>/dev/null");
  const std::vector<std::string> quickVolumes = VolumeLines(quick), fullVolumes = VolumeLines(full);
  std::printf("nbdkit --filter=rate rate=800M (100 MB/s), 256 GiB, %zu volumes by sfdisk -d\n",
              parts.size());
  std::printf("%-44s %9.1f s (512 MiB slice %.2f s, scaled)\n", "full read through the server",
              fullSeconds, slice);
  std::printf("%-44s %9.2f s  %6.3f%% of the full read\n", "hdsector --list --quick", quickSeconds,
              100.0 * quickSeconds / fullSeconds);
  std::printf("quick pass: %zu volumes, full scan (image file): %zu volumes, %s\n",
              quickVolumes.size(), fullVolumes.size(),
              quickVolumes == fullVolumes ? "the same lines" : "DIFFERENT");
  const size_t summary = quick.find("candidates by the quick pass");
  if (summary != std::string::npos) {
    const size_t from = quick.rfind('\n', summary) + 1;
    std::printf("%s\n", quick.substr(from, quick.find('\n', summary) - from).c_str());
  }
  if (owned) std::filesystem::remove_all(dir);
  return quickVolumes == fullVolumes && quickVolumes.size() == parts.size() ? 0 : 1;
}
