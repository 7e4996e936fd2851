#pragma once
// The search's pattern: what the user typed turned into bytes, and the byte search over
// the chunks of a scan, which also finds an occurrence that runs from one chunk into
// the next.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

enum class PatternMode { Text, Numbers };

// A pattern is at most one sector long, so that a saved boot sector can be searched for.
inline constexpr size_t kMaxPatternBytes = 512;

struct PatternParse {
  std::string bytes;
  std::string error;  // a short notice for the user; empty when the pattern is good
};

// Text: the characters as bytes, a comma like any other. Numbers: decimal or &H
// hexadecimal values 0..255 separated by commas or blanks. An empty pattern, or one
// longer than a sector, is refused.
PatternParse ParsePattern(std::string_view text, PatternMode mode);

class PatternScanner {
 public:
  // pattern must not be empty.
  explicit PatternScanner(std::string pattern);
  // The long pattern's searcher points into pattern_.
  PatternScanner(const PatternScanner&) = delete;
  PatternScanner& operator=(const PatternScanner&) = delete;

  // Calls onMatch with the disk byte address of every occurrence that ends inside
  // data, whose first byte is at address `at`, in address order and overlapping ones
  // too. One that starts in the previous block is found when that block ended at `at`.
  void Scan(uint64_t at, std::span<const uint8_t> data,
            const std::function<void(uint64_t)>& onMatch);

  const std::string& pattern() const { return pattern_; }

 private:
  void ScanBody(uint64_t at, std::span<const uint8_t> data,
                const std::function<void(uint64_t)>& onMatch) const;

  std::string pattern_;
  size_t rare_ = 0;  // the index of the byte the search looks for first
  // For a long pattern (a saved sector): made once, not for every chunk it searches.
  std::optional<std::boyer_moore_horspool_searcher<const uint8_t*>> long_;
  std::string tail_;  // the last bytes of the previous block, one short of the pattern
  uint64_t tailEnd_ = 0;
};

}  // namespace app
