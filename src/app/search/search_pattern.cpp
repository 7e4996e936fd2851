#include "app/search/search_pattern.h"

#include <algorithm>
#include <cctype>
#include <functional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace app {

namespace {

// How often a byte turns up on a typical disk, roughly: zeros and fill bytes most, then
// text; the search looks for the pattern's rarest bytes and checks the rest around them.
int Commonness(uint8_t b) {
  if (b == 0x00) return 5;
  if (b == 0xFF || b == 0x20) return 4;
  if (std::isalnum(b) != 0) return 3;
  if (b < 0x20 || b == 0xF6 || b == 0xE5) return 2;  // controls and format fillers
  return 1;
}

bool IsSeparator(char c) {
  return c == ',' || c == ' ';
}

// One number of a list: decimal digits, or &H and hexadecimal digits; -1 when it is not
// such a number in 0..255.
int ByteValue(std::string_view token) {
  int base = 10;
  if (token.size() >= 2 && token[0] == '&' && (token[1] == 'H' || token[1] == 'h')) {
    base = 16;
    token.remove_prefix(2);
  }
  if (token.empty()) return -1;
  int v = 0;
  for (const char c : token) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return -1;
    v = v * base + d;
    if (v > 255) return -1;
  }
  return v;
}

// Two neighbouring bytes of the pattern sift the places: a block of kSiftBlock places is
// looked at one by one only when some place in it holds both, which for the signature on
// ordinary data is rare. The sifting loop has no branch, so the compiler compares a
// whole vector of places per step; on x86 a form in AVX2 steps is picked on first use.
constexpr size_t kSiftBlock = 256;

// Where the first block of up to kSiftBlock places among q[0..places) starts in which some
// q[i] is a and q[i + 1] is b; places when there is none. q[places] must be readable.
size_t SiftPairPortable(const uint8_t* q, size_t places, uint8_t a, uint8_t b) {
  size_t s = 0;
  // Whole blocks take a fixed count of steps, which the compiler turns into vectors.
  for (; s + kSiftBlock <= places; s += kSiftBlock) {
    uint8_t any = 0;  // bytes wide, so that the vector holds as many places as it can
    for (size_t j = 0; j < kSiftBlock; ++j) {
      any |= static_cast<uint8_t>(static_cast<uint8_t>(q[s + j] == a) &
                                  static_cast<uint8_t>(q[s + j + 1] == b));
    }
    if (any != 0) return s;
  }
  uint8_t any = 0;
  for (size_t j = s; j < places; ++j) {
    any |=
        static_cast<uint8_t>(static_cast<uint8_t>(q[j] == a) & static_cast<uint8_t>(q[j + 1] == b));
  }
  return any != 0 ? s : places;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same in 32-byte steps, where the processor has them: the steps of a block gather into
// one register, looked at once a block.
__attribute__((target("avx2"))) size_t SiftPairAvx2(const uint8_t* q, size_t places, uint8_t a,
                                                    uint8_t b) {
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
  const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
  size_t s = 0;
  for (; s + kSiftBlock <= places; s += kSiftBlock) {
    __m256i any = _mm256_setzero_si256();
    for (size_t j = 0; j < kSiftBlock; j += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + s + j));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + s + j + 1));
      any = _mm256_or_si256(any,
                            _mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb)));
    }
    if (_mm256_testz_si256(any, any) == 0) return s;
  }
  const size_t rest = SiftPairPortable(q + s, places - s, a, b);
  return s + rest;
}

size_t SiftPair(const uint8_t* q, size_t places, uint8_t a, uint8_t b) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? SiftPairAvx2(q, places, a, b) : SiftPairPortable(q, places, a, b);
}
#else
size_t SiftPair(const uint8_t* q, size_t places, uint8_t a, uint8_t b) {
  return SiftPairPortable(q, places, a, b);
}
#endif

}  // namespace

PatternParse ParsePattern(std::string_view text, PatternMode mode) {
  PatternParse out;
  if (mode == PatternMode::Text) {
    out.bytes = std::string(text);
  } else {
    size_t i = 0;
    while (i < text.size()) {
      if (IsSeparator(text[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < text.size() && !IsSeparator(text[j])) ++j;
      const std::string_view token = text.substr(i, j - i);
      const int v = ByteValue(token);
      if (v < 0) {
        // Named as typed, cut to what the notice has room for.
        out.error = "Not a byte: " + std::string(token.substr(0, 16));
        out.bytes.clear();
        return out;
      }
      out.bytes.push_back(static_cast<char>(v));
      i = j;
    }
  }
  if (out.bytes.empty()) {
    out.error = "Empty pattern";
  } else if (out.bytes.size() > kMaxPatternBytes) {
    out.error = "Pattern over 512 bytes";
    out.bytes.clear();
  }
  return out;
}

PatternScanner::PatternScanner(std::string pattern) : pattern_(std::move(pattern)) {
  // The pair of neighbouring bytes that is rarest together.
  int best = 99;
  for (size_t i = 0; i + 1 < pattern_.size(); ++i) {
    const int c = Commonness(static_cast<uint8_t>(pattern_[i])) +
                  Commonness(static_cast<uint8_t>(pattern_[i + 1]));
    if (c < best) {
      best = c;
      rare_ = i;
    }
  }
  // Long patterns skip ahead by most of their length per look.
  if (pattern_.size() >= 32) {
    const auto* p = reinterpret_cast<const uint8_t*>(pattern_.data());
    long_.emplace(p, p + pattern_.size());
  }
}

void PatternScanner::ScanBody(uint64_t at, std::span<const uint8_t> data,
                              const std::function<void(uint64_t)>& onMatch) const {
  const size_t n = pattern_.size();
  if (data.size() < n) return;
  const auto* p = reinterpret_cast<const uint8_t*>(pattern_.data());
  const size_t last = data.size() - n;  // the last place a match can start
  if (long_) {
    auto from = data.begin();
    for (;;) {
      const auto found = std::search(from, data.end(), *long_);
      if (found == data.end()) return;
      onMatch(at + static_cast<uint64_t>(found - data.begin()));
      from = found + 1;
    }
  }
  if (n == 1) {
    size_t start = 0;
    while (start <= last) {
      const void* hit = std::memchr(data.data() + start, p[0], last - start + 1);
      if (hit == nullptr) return;
      const size_t s = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
      onMatch(at + s);
      start = s + 1;
    }
    return;
  }
  const size_t k = rare_;
  const uint8_t a = p[k], b = p[k + 1];
  const uint8_t* d = data.data();
  const size_t places = last + 1;
  size_t s = 0;
  while (s < places) {
    s += SiftPair(d + s + k, places - s, a, b);
    // In a block that holds the pair, the places with its first byte.
    const size_t e = std::min(s + kSiftBlock, places);
    while (s < e) {
      const void* hit = std::memchr(d + s + k, a, e - s);
      if (hit == nullptr) break;
      const size_t t = static_cast<size_t>(static_cast<const uint8_t*>(hit) - d) - k;
      if (d[t + k + 1] == b && std::memcmp(d + t, p, n) == 0) onMatch(at + t);
      s = t + 1;
    }
    s = e;
  }
}

void PatternScanner::Scan(uint64_t at, std::span<const uint8_t> data,
                          const std::function<void(uint64_t)>& onMatch) {
  const size_t keep = pattern_.size() - 1;
  if (keep > 0 && !tail_.empty() && tailEnd_ == at) {
    // The seam: matches that start in the kept bytes and end in this block.
    std::string seam = tail_;
    seam.append(reinterpret_cast<const char*>(data.data()), std::min(keep, data.size()));
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(seam.data()), seam.size());
    struct SeamMatches {
      const std::function<void(uint64_t)>* onMatch;
      uint64_t seamAt;
      size_t tailSize;
    } seamMatches{&onMatch, at - tail_.size(), tail_.size()};
    // One pointer is all the filter holds, so that it needs no memory of its own.
    ScanBody(seamMatches.seamAt, bytes, [m = &seamMatches](uint64_t a) {
      if (a - m->seamAt < m->tailSize) (*m->onMatch)(a);
    });
    if (data.size() < keep) {
      // A block shorter than the pattern: the kept bytes run on through it.
      tail_ = seam.substr(seam.size() - std::min(seam.size(), keep));
      tailEnd_ = at + data.size();
      return;
    }
  }
  ScanBody(at, data, onMatch);
  if (keep > 0) {
    const size_t k = std::min(keep, data.size());
    tail_.assign(reinterpret_cast<const char*>(data.data() + data.size() - k), k);
    tailEnd_ = at + data.size();
  }
}

}  // namespace app
