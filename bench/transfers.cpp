// The three transfers on a 2 GiB image against dd doing the same work, in one run, as
// rates and ratios. Every contender ends with its data synced: dd with conv=fsync, the
// transfers with the syncs they make before they report success.
//
//   bench_transfers [DIRECTORY [save|copy|restore ...]]
//   (default: a scratch directory under $TMPDIR, removed; all three)

#include "app/transfers/transfers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"
#include "txtmode/screen.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr uint64_t kImageSectors = kImageBytes / 512;
// 4194304 sectors in the image, so 2097152 in each half. Source and target of the copy meet but do
// not overlap.
constexpr uint64_t kCopySectors = kImageSectors / 2;  // 1 GiB, onto the other half
constexpr int kRounds = 3;

// Ends the whole run on a failed transfer, since the time of one that stopped early would look
// like a very good result.
void Expect(const app::TransferOutcome& out, const char* what) {
  if (!out.ok) {
    std::fprintf(stderr, "bench: %s failed: %s\n", what, out.message.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  bool owned = false;
  std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  auto wanted = [&](const char* what) {
    return only.empty() || std::find(only.begin(), only.end(), what) != only.end();
  };
  if (argc > 1 && std::string(argv[1]) != "-") {
    dir = argv[1];
  } else {
    dir = bench::ScratchDirectory();
    if (dir.empty()) return 1;
    owned = true;
  }
  const std::string image = (dir / "disk.img").string();
  const std::string saved = (dir / "saved.img").string();
  const std::string ddOut = (dir / "dd.img").string();
  std::printf("making a 2 GiB image at %s\n", image.c_str());
  if (!bench::MakeImage(image, kImageBytes)) {
    std::fprintf(stderr, "bench: cannot make %s\n", image.c_str());
    return 1;
  }
  auto q = bench::Quoted;

  pc::Machine machine;
  program::Run binding(machine);
  machine.dosDrives().driveC = dir.string();
  storage::DiskOpenResult opened = storage::OpenImageFile(image, false);
  if (!opened.disk) {
    std::fprintf(stderr, "bench: cannot open %s\n", image.c_str());
    return 1;
  }
  machine.AttachDisk(std::move(opened.disk));
  txtmode::ToolkitInit();

  const double all = static_cast<double>(kImageSectors);
  const double half = static_cast<double>(kCopySectors);
  double save = 1e30, copy = 1e30, restore = 1e30, ddSave = 1e30, ddCopy = 1e30, ddRestore = 1e30;
  // Rounds interleave the contenders so that a noisy neighbour hurts them alike; the
  // image stays in the page cache throughout, as it does for both. From the second round
  // on both replace the file they wrote before (dd truncating it, the save renaming over
  // it), as a save over an older image does.
  for (int round = 0; round < kRounds; ++round) {
    if (wanted("save") || wanted("restore")) {
      ddSave = std::min(
          ddSave, bench::Seconds([&] {
            bench::Shell("dd if=" + q(image) + " of=" + q(ddOut) + " bs=1M conv=fsync status=none");
          }));
      save = std::min(save, bench::Seconds([&] {
                        Expect(app::SaveSectorsToFile(0, all, all - 1, "C:\\saved.img"), "save");
                      }));
    }
    if (wanted("copy")) {
      ddCopy =
          std::min(ddCopy, bench::Seconds([&] {
                     bench::Shell("dd if=" + q(image) + " of=" + q(image) +
                                  " bs=1M count=1024 seek=1024 conv=notrunc,fsync status=none");
                   }));
      copy = std::min(
          copy, bench::Seconds([&] { Expect(app::CopySectors(0, half, half - 1, half), "copy"); }));
    }
    if (wanted("restore")) {
      ddRestore = std::min(ddRestore, bench::Seconds([&] {
                             bench::Shell("dd if=" + q(saved) + " of=" + q(image) +
                                          " bs=1M conv=notrunc,fsync status=none");
                           }));
      restore = std::min(restore, bench::Seconds([&] {
                           Expect(app::RestoreSectorsFromFile("C:\\saved.img", 0), "restore");
                         }));
    }
  }

  auto rate = [](double bytes, double s) { return bytes / s / (1 << 20); };
  const double full = static_cast<double>(kImageBytes), part = full / 2;
  std::printf("best of %d rounds; dd with conv=fsync, the transfers with their own syncs\n",
              kRounds);
  if (wanted("save") || wanted("restore")) {
    std::printf("%-44s %7.0f MiB/s\n", "dd bs=1M image -> file", rate(full, ddSave));
    std::printf("%-44s %7.0f MiB/s  %5.2f of dd\n", "SaveSectorsToFile (whole image)",
                rate(full, save), ddSave / save);
  }
  if (wanted("copy")) {
    std::printf("%-44s %7.0f MiB/s\n", "dd bs=1M conv=notrunc 1 GiB -> +1 GiB", rate(part, ddCopy));
    std::printf("%-44s %7.0f MiB/s  %5.2f of dd\n", "CopySectors (1 GiB, apart)", rate(part, copy),
                ddCopy / copy);
  }
  if (wanted("restore")) {
    std::printf("%-44s %7.0f MiB/s\n", "dd bs=1M conv=notrunc file -> image",
                rate(full, ddRestore));
    std::printf("%-44s %7.0f MiB/s  %5.2f of dd\n", "RestoreSectorsFromFile (whole image)",
                rate(full, restore), ddRestore / restore);
  }
  std::printf("sequential 16-sector reads against cat: see bench_disk_read\n");
  if (owned) std::filesystem::remove_all(dir);
  return 0;
}
