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

#include "hddll/disk_request.h"
#include "hddll/write_announce.h"
#include "pc/disk_image.h"
#include "pc/disk_journal.h"
#include "pc/fd_io.h"
#include "pc/machine.h"

namespace {

constexpr uint64_t kImageBytes = uint64_t{512} << 20;
constexpr uint64_t kCopySectors = kImageBytes / 512 / 2;
constexpr int16_t kChunk = 16;
constexpr int kRounds = 3;

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// The first half onto the second, chunk by chunk, as the copy transfer moves it.
bool CopyHalf(bool announce) {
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
  return ok && pc::CurrentMachine().SyncDisks() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  bool ownDir = false;
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-journal-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    dir = tmpl;
    ownDir = true;
  }
  const std::string image = (dir / "bench.img").string();
  const std::string journals = (dir / "journals").string();
  std::printf("making a 512 MiB image at %s\n", image.c_str());
  if (!MakeImage(image)) return 1;

  double plain = 1e30, announced = 1e30, perChunk = 1e30, dd = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    dd = std::min(dd, Seconds([&] {
                    const std::string command =
                        "dd if=" + image + " of=" + image +
                        " bs=1M count=256 seek=256 conv=notrunc,fsync status=none";
                    if (std::system(command.c_str()) != 0)
                      std::fprintf(stderr, "bench: dd failed\n");
                  }));
    for (int kind = 0; kind < 3; ++kind) {
      std::filesystem::remove_all(journals);
      pc::Machine machine;
      pc::MachineBinding binding(machine);
      std::unique_ptr<pc::DiskDevice> disk = pc::OpenImageFile(image, false).disk;
      if (!disk) return 1;
      if (kind > 0) {
        disk = std::make_unique<pc::JournalDisk>(std::move(disk), image,
                                                 pc::JournalSettings{journals});
      }
      machine.AttachDisk(std::move(disk));
      bool ok = true;
      const double t = Seconds([&] { ok = CopyHalf(kind == 1); });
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
