// Fuzzes the search's pattern: any typed text in either mode must give bytes or a notice,
// never both and never neither; and the scanner, fed any disk bytes in blocks of any
// size, must find exactly what a look at every place finds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/search/search_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const app::PatternMode mode =
      (data[0] & 1) != 0 ? app::PatternMode::Text : app::PatternMode::Numbers;
  const size_t block = 1 + size_t{data[1]} * 5;  // up to 1276: whole sifting blocks too
  const size_t patternLength = 1 + data[2] % 16;
  const std::string_view rest = all.substr(3);

  const app::PatternParse parsed = app::ParsePattern(rest, mode);
  if (parsed.bytes.empty() == parsed.error.empty()) std::abort();
  if (parsed.bytes.size() > app::kMaxPatternBytes) std::abort();
  if (mode == app::PatternMode::Text && parsed.error.empty() && parsed.bytes != rest) std::abort();

  if (rest.size() < patternLength) return 0;
  const std::string pattern(rest.substr(0, patternLength));
  const std::string_view disk = rest.substr(patternLength);
  std::vector<uint64_t> expected;
  for (size_t i = 0; i + pattern.size() <= disk.size(); ++i) {
    if (disk.substr(i, pattern.size()) == pattern) expected.push_back(i);
  }
  app::PatternScanner scanner(pattern);
  std::vector<uint64_t> found;
  for (size_t at = 0; at < disk.size(); at += block) {
    const size_t n = std::min(block, disk.size() - at);
    scanner.Scan(at, std::span(reinterpret_cast<const uint8_t*>(disk.data()) + at, n),
                 [&](uint64_t a) { found.push_back(a); });
  }
  if (found != expected) std::abort();
  return 0;
}
