// The save of a 4 GiB sparse image holding 100 MiB of data, against cp --sparse=always on
// the same image, in one run: the time, the blocks each copy allocated (du), and that the
// copy equals the disk (cmp). Both copies are synced at the end.
//
//   bench_sparse [DIRECTORY]   (default: a scratch directory under $TMPDIR, removed)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/transfers/transfers.h"
#include "bench_support.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"
#include "txtmode/screen.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{4} << 30;
constexpr uint64_t kDataBytes = uint64_t{100} << 20;
constexpr uint64_t kPieces = 100;  // 1 MiB each, spread over the disk
constexpr int kRounds = 3;

bool MakeSparseImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kImageBytes)) != 0) return false;
  std::vector<uint8_t> piece(kDataBytes / kPieces);
  uint64_t state = bench::kRandomSeed;
  for (uint64_t i = 0; i < kPieces; ++i) {
    bench::FillRandom(piece, state);
    // Pieces at odd places, not on MiB boundaries, the last at the disk's end.
    const uint64_t at =
        std::min(i * (kImageBytes / kPieces) + 4096 * 7 * i, kImageBytes - piece.size());
    if (storage::WriteFully(fd, piece.data(), piece.size(), at) != piece.size()) return false;
  }
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

uint64_t AllocatedMiB(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_blocks) * 512 >> 20;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : bench::ScratchDirectory();
  const bool owned = argc <= 1;
  if (dir.empty()) return 1;
  const std::string image = (dir / "sparse.img").string();
  const std::string saved = (dir / "saved.img").string();
  const std::string copied = (dir / "cp.img").string();
  std::printf("making a 4 GiB image holding 100 MiB at %s\n", image.c_str());
  if (!MakeSparseImage(image)) {
    std::fprintf(stderr, "bench: cannot make %s\n", image.c_str());
    return 1;
  }
  auto q = bench::Quoted;
  bench::Shell("cat " + q(image) + " > /dev/null");

  pc::Machine machine;
  program::Run binding(machine);
  machine.dosDrives().driveC = dir.string();
  storage::DiskOpenResult opened = storage::OpenImageFile(image, true);
  if (!opened.disk) return 1;
  machine.AttachDisk(std::move(opened.disk));
  txtmode::ToolkitInit();
  const double all = static_cast<double>(kImageBytes / 512);

  double save = 1e30, cp = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    cp = std::min(cp, bench::Seconds([&] {
                    bench::Shell("rm -f " + q(copied) + " && cp --sparse=always " + q(image) + " " +
                                 q(copied) + " && sync -d " + q(copied));
                  }));
    save = std::min(save, bench::Seconds([&] {
                      const app::TransferOutcome out =
                          app::SaveSectorsToFile(0, all, all - 1, "C:\\saved.img");
                      if (!out.ok) {
                        std::fprintf(stderr, "bench: save failed: %s\n", out.message.c_str());
                        std::exit(1);
                      }
                    }));
  }
  bench::Shell("cmp " + q(image) + " " + q(saved));
  bench::Shell("cmp " + q(image) + " " + q(copied));
  std::printf("best of %d rounds; both synced; cmp: both equal the disk\n", kRounds);
  std::printf("%-36s %8.3f s  %5llu MiB allocated\n", "cp --sparse=always", cp,
              static_cast<unsigned long long>(AllocatedMiB(copied)));
  std::printf("%-36s %8.3f s  %5llu MiB allocated  %5.2f of cp's time\n",
              "SaveSectorsToFile (whole disk)", save,
              static_cast<unsigned long long>(AllocatedMiB(saved)), save / cp);
  if (owned) std::filesystem::remove_all(dir);
  return 0;
}
