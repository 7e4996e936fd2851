// What the undo journal costs a copy: 256 MiB copied within a 512 MiB image in chunks of
// 16 sectors, without a journal, with the run announced (journaled at once, one sync),
// and with every chunk journaled on its own (a sync per chunk), against dd doing the copy
// in the same run. Every contender ends with its data synced.
//
//   bench_journal [DIRECTORY]   (default: a scratch directory under $TMPDIR, removed)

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
#include "hddll/write_announce.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_image.h"
#include "storage/disk_journal.h"
#include "storage/fd_io.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{512} << 20;
constexpr uint64_t kCopySectors = kImageBytes / 512 / 2;
constexpr int16_t kChunk = 16;
constexpr int kRounds = 3;

// The first half onto the second, chunk by chunk, as the copy transfer moves it.
bool CopyHalf(pc::Machine& machine, bool announce) {
  const double n = static_cast<double>(kCopySectors);
  if (announce && hddll::BeginWrites(n, n, false) != 0) return false;
  hddll::SectorBuffer buffer;
  bool ok = true;
  for (uint64_t i = 0; ok && i < kCopySectors; i += kChunk) {
    ok = hddll::DiskRequest(hddll::kReadSectors, static_cast<double>(i), kChunk, buffer) == 0 &&
         hddll::DiskRequest(hddll::kWriteSectors, static_cast<double>(kCopySectors + i), kChunk,
                            buffer) == 0;
  }
  if (announce) hddll::EndWrites();
  return ok && machine.SyncDisks() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  bool ownDir = false;
  if (argc > 1) {
    dir = argv[1];
  } else {
    dir = bench::ScratchDirectory("bench-journal");
    if (dir.empty()) return 1;
    ownDir = true;
  }
  const std::string image = (dir / "bench.img").string();
  const std::string journals = (dir / "journals").string();
  std::printf("making a 512 MiB image at %s\n", image.c_str());
  if (!bench::MakeImage(image, kImageBytes)) return 1;

  double plain = 1e30, announced = 1e30, perChunk = 1e30, dd = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    dd = std::min(dd, bench::Seconds([&] {
                    bench::Shell("dd if=" + bench::Quoted(image) + " of=" + bench::Quoted(image) +
                                 " bs=1M count=256 seek=256 conv=notrunc,fsync status=none");
                  }));
    for (int kind = 0; kind < 3; ++kind) {
      std::filesystem::remove_all(journals);
      pc::Machine machine;
      program::Run binding(machine);
      std::unique_ptr<storage::DiskDevice> disk = storage::OpenImageFile(image, false).disk;
      if (!disk) return 1;
      if (kind > 0) {
        disk = std::make_unique<storage::JournalDisk>(std::move(disk), image,
                                                      storage::JournalSettings{journals});
      }
      machine.AttachDisk(std::move(disk));
      bool ok = true;
      const double t = bench::Seconds([&] { ok = CopyHalf(machine, kind == 1); });
      if (!ok) {
        std::fprintf(stderr, "bench: copy %d failed\n", kind);
        return 1;
      }
      double& best = kind == 0 ? plain : kind == 1 ? announced : perChunk;
      best = std::min(best, t);
    }
  }
  const double mib = static_cast<double>(kCopySectors * 512) / (1 << 20);
  auto line = [&](const char* what, double t) {
    std::printf("%-46s %7.0f MiB/s  %5.2f of dd\n", what, mib / t, dd / t);
  };
  std::printf("best of %d rounds, 256 MiB copied in 16-sector chunks, all synced\n", kRounds);
  std::printf("%-46s %7.0f MiB/s\n", "dd bs=1M conv=notrunc,fsync", mib / dd);
  line("no journal", plain);
  line("journal, run announced (one sync)", announced);
  line("journal, every chunk on its own (sync each)", perChunk);
  if (ownDir) std::filesystem::remove_all(dir);
  return 0;
}
