#pragma once
// What the benchmarks share: the clock, the shell for the tools they race, the scratch
// directory and the image of random bytes they work on, and the figures of their rounds.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "storage/fd_io.h"

namespace bench {

inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command of the tools raced against; a failure ends the benchmark.
inline void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench: '%s' failed\n", command.c_str());
    std::exit(1);
  }
}

inline std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// A directory of its own under $TMPDIR; empty when none could be made.
inline std::filesystem::path ScratchDirectory(const char* prefix = "hdsector-bench") {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) return {};
  return tmpl;
}

// Bytes that no compressor or deduplicating layer shrinks, the same in every run: a
// xorshift stream, continued from state across calls.
inline void FillRandom(std::span<uint8_t> bytes, uint64_t& state) {
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(state >> (8 * k));
  }
}

inline constexpr uint64_t kRandomSeed = 0x9E3779B97F4A7C15ull;

inline std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> b(n);
  uint64_t state = kRandomSeed;
  FillRandom(b, state);
  return b;
}

// An image of random bytes, synced before the clock runs so that its write-back shares
// the machine with no contender.
inline bool MakeImage(const std::string& path, uint64_t imageBytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::vector<uint8_t> block(1 << 20);
  uint64_t state = kRandomSeed;
  for (uint64_t done = 0; done < imageBytes; done += block.size()) {
    FillRandom(block, state);
    if (storage::WriteFully(fd, block.data(), block.size(), done) != block.size()) {
      ::close(fd);
      return false;
    }
  }
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// A scratch directory (scratch) holding disk.img, an image of imageBytes; its path, or
// empty (with the reason on stderr) when it could not be made.
inline std::string ScratchImage(uint64_t imageBytes, std::filesystem::path& scratch) {
  scratch = ScratchDirectory();
  if (scratch.empty()) return {};
  const std::string path = (scratch / "disk.img").string();
  std::printf("making a %llu MiB image at %s\n", static_cast<unsigned long long>(imageBytes >> 20),
              path.c_str());
  if (!MakeImage(path, imageBytes)) {
    std::fprintf(stderr, "bench: cannot make %s\n", path.c_str());
    return {};
  }
  return path;
}

// The image given (a path, or null for one of imageBytes made in scratch), read once into
// the page cache; empty when there is none.
inline std::string ImageInPageCache(const char* given, uint64_t imageBytes,
                                    std::filesystem::path& scratch) {
  const std::string path = given != nullptr ? given : ScratchImage(imageBytes, scratch);
  if (!path.empty()) Shell("cat " + Quoted(path) + " > /dev/null");
  return path;
}

inline double Best(const std::vector<double>& t) {
  return *std::min_element(t.begin(), t.end());
}

inline double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

inline double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace bench
