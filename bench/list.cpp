// hdsector --list of four copies of a 2 GiB image on four cores, against --list of one of
// them, in one run (the images in the page cache; best of 3, interleaved): side by side,
// each disk on a machine and a thread of its own, four disks should take little more than
// one.
//
//   bench_list [DIRECTORY]   (default: a scratch directory under $TMPDIR, removed)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{2} << 30;
constexpr int kRounds = 3;

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : bench::ScratchDirectory();
  const bool owned = argc <= 1;
  if (dir.empty()) return 1;
  auto q = bench::Quoted;
  const std::string first = (dir / "disk0.img").string();
  std::printf("making four copies of a 2 GiB image in %s\n", dir.c_str());
  if (!bench::MakeImage(first, kImageBytes)) return 1;
  std::string all = q(first);
  for (int i = 1; i < 4; ++i) {
    const std::string copy = (dir / ("disk" + std::to_string(i) + ".img")).string();
    bench::Shell("cp " + q(first) + " " + q(copy));
    all += " " + q(copy);
  }
  bench::Shell("cat " + all + " > /dev/null");
  const std::string run = "taskset -c 0-3 " + q(HDSECTOR_BINARY) + " --list ";
  // cat of one image and of all four at once on the same cores: what the machine's memory
  // gives four readers of the page cache side by side.
  std::string cats;
  for (int i = 0; i < 4; ++i) {
    cats += "taskset -c " + std::to_string(i) + " cat " +
            q((dir / ("disk" + std::to_string(i) + ".img")).string()) + " > /dev/null & ";
  }
  double one = 1e30, four = 1e30, catOne = 1e30, catFour = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    catOne =
        std::min(catOne, bench::Seconds([&] { bench::Shell("cat " + q(first) + " > /dev/null"); }));
    catFour = std::min(catFour, bench::Seconds([&] { bench::Shell(cats + "wait"); }));
    one =
        std::min(one, bench::Seconds([&] { bench::Shell(run + q(first) + " > /dev/null 2>&1"); }));
    four = std::min(four, bench::Seconds([&] { bench::Shell(run + all + " > /dev/null 2>&1"); }));
  }
  std::printf("best of %d rounds, on cores 0-3 (taskset)\n", kRounds);
  std::printf("%-44s %7.2f s\n", "cat, one 2 GiB image", catOne);
  std::printf("%-44s %7.2f s  %5.2f x one image\n", "cat, four at once, one a core", catFour,
              catFour / catOne);
  std::printf("%-44s %7.2f s\n", "hdsector --list, one 2 GiB disk", one);
  std::printf("%-44s %7.2f s  %5.2f x one disk\n", "hdsector --list, four 2 GiB disks", four,
              four / one);
  if (owned) std::filesystem::remove_all(dir);
  return 0;
}
