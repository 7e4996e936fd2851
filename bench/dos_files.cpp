// The DOS file services in 8 KiB calls, as a transfer makes them: INT 21h 40h writes of a
// 1 GiB file then 68h commit, against dd bs=1M conv=fsync and plain 8 KiB pwrites with one
// fsync; 3Fh reads of it (in the page cache) against cat. One run, as rates and ratios.
//
//   bench_dos_files [DIR]   (default: a directory made under $TMPDIR and removed)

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
#include "program/dos_memory.h"
#include "program/program.h"

namespace {

// A whole multiple of kChunk, so the write loops end exactly on the file's size: 2^30 / 8192 =
// 131072 calls.
constexpr uint64_t kFileBytes = uint64_t{1} << 30;
constexpr uint16_t kChunk = 8192;
constexpr int kRounds = 3;

// Puts the function number in AH through ax and returns the registers as the service left them, so
// callers take a handle or a byte count from ax. With carry set, ax holds the DOS error code
// instead, and the benchmark ends there.
pc::RegisterArray Dos(uint16_t ax, pc::RegisterArray r) {
  r.ax = ax;
  program::Door().Interrupt(0x21, r);
  if (r.Carry()) {
    std::fprintf(stderr, "bench: INT 21h %04Xh failed with %u\n", ax, r.ax);
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::filesystem::path scratch;
  if (argc > 1) {
    dir = argv[1];
  } else {
    scratch = dir = bench::ScratchDirectory();
    if (dir.empty()) return 1;
  }
  const std::string path = (dir / "out.img").string();
  const std::string quoted = bench::Quoted(path);

  pc::Machine machine;
  program::Run binding(machine);
  // The first 8192 bytes are the transfer buffer; the 256 after them hold the file name, which
  // with its terminating NUL must fit there.
  program::DosBlock buffer(kChunk + 256);
  // A segment step is 16 bytes, so 8192 / 16 = 512 paragraphs on, offset 0 is byte 8192 of the
  // block.
  pc::FarPointer name{static_cast<uint16_t>(buffer.at().segment + kChunk / 16), 0};
  auto bytes = buffer.bytes();
  for (size_t i = 0; i < kChunk; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  std::copy_n(path.c_str(), path.size() + 1, bytes.begin() + kChunk);

  // The commit comes before the close and inside the timed run, so the figure includes the sync,
  // as dd's does with conv=fsync.
  auto dosWrite = [&] {
    const uint16_t h = Dos(0x3C00, {.dx = name.offset, .ds = name.segment}).ax;
    for (uint64_t done = 0; done < kFileBytes; done += kChunk) {
      Dos(0x4000, {.bx = h, .cx = kChunk, .dx = 0, .ds = buffer.at().segment});
    }
    Dos(0x6800, {.bx = h});
    Dos(0x3E00, {.bx = h});
  };
  auto plainWrite = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (uint64_t done = 0; done < kFileBytes; done += kChunk) {
      if (::pwrite(fd, bytes.data(), kChunk, static_cast<off_t>(done)) != kChunk) std::exit(1);
    }
    ::fsync(fd);
    ::close(fd);
  };
  const std::string dd = "dd if=/dev/zero of=" + quoted +
                         " bs=1M count=" + std::to_string(kFileBytes >> 20) +
                         " conv=fsync status=none";
  // Reads until a call returns 0 bytes, the end of the file. The data lands in the buffer that the
  // writers send from, but it is the pattern dosWrite stored, so later rounds write the same
  // bytes.
  auto dosRead = [&] {
    const uint16_t h = Dos(0x3D00, {.dx = name.offset, .ds = name.segment}).ax;
    while (Dos(0x3F00, {.bx = h, .cx = kChunk, .dx = 0, .ds = buffer.at().segment}).ax != 0) {
    }
    Dos(0x3E00, {.bx = h});
  };

  double tDd = 1e30, tPlain = 1e30, tDos = 1e30, tCat = 1e30, tRead = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    // Removed outside the clock, so each writer creates a new file and none pays for truncating
    // the last one.
    std::filesystem::remove(path);
    tDd = std::min(tDd, bench::Seconds([&] { bench::Shell(dd); }));
    std::filesystem::remove(path);
    tPlain = std::min(tPlain, bench::Seconds(plainWrite));
    std::filesystem::remove(path);
    tDos = std::min(tDos, bench::Seconds(dosWrite));
    // Untimed: brings the file dosWrite just left into the page cache, so that neither timed
    // reader pays for the medium.
    bench::Shell("cat " + quoted + " > /dev/null");
    tCat = std::min(tCat, bench::Seconds([&] { bench::Shell("cat " + quoted + " > /dev/null"); }));
    tRead = std::min(tRead, bench::Seconds(dosRead));
  }

  // Seconds to MiB/s: 2 s for the 1 GiB file gives 512.
  auto rate = [](double s) { return static_cast<double>(kFileBytes) / s / (1 << 20); };
  std::printf("file: %llu bytes in %u-byte calls, best of %d rounds\n",
              static_cast<unsigned long long>(kFileBytes), kChunk, kRounds);
  std::printf("%-36s %7.0f MiB/s  %5.2f of dd\n", "dd bs=1M conv=fsync", rate(tDd), 1.0);
  std::printf("%-36s %7.0f MiB/s  %5.2f of dd\n", "pwrite 8 KiB each, fsync", rate(tPlain),
              tDd / tPlain);
  std::printf("%-36s %7.0f MiB/s  %5.2f of dd\n", "INT 21h 40h, 68h", rate(tDos), tDd / tDos);
  std::printf("%-36s %7.0f MiB/s  %5.2f of cat\n", "cat (page cache)", rate(tCat), 1.0);
  std::printf("%-36s %7.0f MiB/s  %5.2f of cat\n", "INT 21h 3Fh", rate(tRead), tCat / tRead);

  std::error_code ec;
  // scratch stays empty when a directory was given, so out.img is then left in it.
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
  return 0;
}
