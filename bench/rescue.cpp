// The rescue of a healthy 2 GiB image against GNU ddrescue and dd conv=noerror,sync doing
// the same work on the same file system, in one run, as rates and ratios. Every contender
// ends with its image durable: the rescue by its own syncs, dd with conv=fsync, ddrescue
// (which has no sync at the end of its own) by an fdatasync of its image timed with it.
// Each round starts from no image and no map, so that nothing resumes.
//
//   bench_rescue [DIRECTORY]   (default: a scratch directory under $TMPDIR, removed)

#include "app/transfers/rescue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr int kRounds = 3;

class Silent : public app::RescueWatch {
 public:
  void Progress(const app::RescueMap&, uint64_t) override {}
  bool StopAsked() override { return false; }
};

void Remove(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
  std::error_code ec;
  for (const char* n : names) std::filesystem::remove(dir / n, ec);
}

void DataSync(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::fdatasync(fd) != 0) {
    std::fprintf(stderr, "bench: cannot sync %s\n", path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  const bool owned = argc < 2;
  dir = owned ? bench::ScratchDirectory() : std::filesystem::path(argv[1]);
  if (dir.empty()) return 1;
  const std::string image = (dir / "disk.img").string();
  std::printf("making a 2 GiB image at %s\n", image.c_str());
  if (!bench::MakeImage(image, kImageBytes)) {
    std::fprintf(stderr, "bench: cannot make %s\n", image.c_str());
    return 1;
  }
  auto q = [&](const char* name) { return bench::Quoted((dir / name).string()); };

  pc::Machine machine;
  program::Run binding(machine);
  machine.dosDrives().driveC = dir.string();
  storage::DiskOpenResult opened = storage::OpenImageFile(image, true);
  if (!opened.disk) {
    std::fprintf(stderr, "bench: cannot open %s\n", image.c_str());
    return 1;
  }
  machine.AttachDisk(std::move(opened.disk));

  double rescue = 1e30, ddrescue = 1e30, dd = 1e30;
  // Rounds interleave the contenders so that a noisy neighbour hurts them alike; the source
  // stays in the page cache for all of them.
  for (int round = 0; round < kRounds; ++round) {
    Remove(dir, {"ddrescue.img", "ddrescue.map"});
    ddrescue = std::min(ddrescue, bench::Seconds([&] {
                          bench::Shell("ddrescue -q " + q("disk.img") + " " + q("ddrescue.img") +
                                       " " + q("ddrescue.map"));
                          DataSync((dir / "ddrescue.img").string());
                        }));
    Remove(dir, {"ddrescue.img", "ddrescue.map", "dd.img"});
    dd = std::min(dd, bench::Seconds([&] {
                    bench::Shell("dd if=" + q("disk.img") + " of=" + q("dd.img") +
                                 " bs=1M conv=noerror,sync,fsync status=none");
                  }));
    Remove(dir, {"dd.img", "rescued.img", "rescued.img.map"});
    Silent silent;
    app::RescueOutcome out;
    rescue = std::min(rescue, bench::Seconds([&] {
                        out = app::RunRescue(
                            {.image = "C:\\rescued.img", .map = "C:\\rescued.img.map"}, silent);
                      }));
    if (out.end != app::RescueEnd::AllRescued) {
      std::fprintf(stderr, "bench: the rescue did not finish: %s\n", out.message.c_str());
      return 1;
    }
    Remove(dir, {"rescued.img", "rescued.img.map"});
  }

  auto rate = [](double s) { return static_cast<double>(kImageBytes) / s / (1 << 20); };
  std::printf("best of %d rounds, each image durable at its end\n", kRounds);
  std::printf("%-44s %7.0f MiB/s\n", "ddrescue (then fdatasync)", rate(ddrescue));
  std::printf("%-44s %7.0f MiB/s\n", "dd bs=1M conv=noerror,sync,fsync", rate(dd));
  std::printf("%-44s %7.0f MiB/s  %5.2f of ddrescue  %5.2f of dd\n", "RunRescue (healthy disk)",
              rate(rescue), ddrescue / rescue, dd / rescue);
  if (owned) std::filesystem::remove_all(dir);
  return 0;
}
