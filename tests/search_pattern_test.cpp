/*
 * Checks two halves of a pattern search: turning typed text into raw bytes or a notice, and
 * finding those bytes in a disk fed block by block. The parser cases form a table, and a rejected
 * text must give its notice together with empty bytes. The scanner takes raw bytes, keeps state
 * between Scan calls and reports absolute offsets through a callback, so the tests compare its
 * hits with a plain search at every offset.
 */
#include "app/search/search_pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using app::ParsePattern;
using app::PatternMode;
using app::PatternScanner;

TEST(SearchPattern, TypedTextBecomesBytesOrANotice) {
  struct Case {
    std::string text;
    PatternMode mode;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"85,170", PatternMode::Numbers, "\x55\xAA", ""},
      {" 85 ,, 170 ", PatternMode::Numbers, "\x55\xAA", ""},
      {"&H55 &haa", PatternMode::Numbers, "\x55\xAA", ""},
      {"0,255", PatternMode::Numbers, std::string("\0\xFF", 2), ""},
      {"256", PatternMode::Numbers, "", "Not a byte: 256"},
      {"1,&H100", PatternMode::Numbers, "", "Not a byte: &H100"},
      {"85,boot", PatternMode::Numbers, "", "Not a byte: boot"},
      {"-1", PatternMode::Numbers, "", "Not a byte: -1"},
      {"&H", PatternMode::Numbers, "", "Not a byte: &H"},
      {"1.5", PatternMode::Numbers, "", "Not a byte: 1.5"},
      {"", PatternMode::Numbers, "", "Empty pattern"},
      {" , ", PatternMode::Numbers, "", "Empty pattern"},
      // Text: a comma is searched for like any other character.
      {"NTFS,", PatternMode::Text, "NTFS,", ""},
      {"85,170", PatternMode::Text, "85,170", ""},
      {"", PatternMode::Text, "", "Empty pattern"},
      {std::string(513, 'x'), PatternMode::Text, "", "Pattern over 512 bytes"},
      {std::string(512, 'x'), PatternMode::Text, std::string(512, 'x'), ""},
  };
  for (const Case& c : cases) {
    const app::PatternParse p = ParsePattern(c.text, c.mode);
    EXPECT_EQ(p.bytes, c.bytes) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

// Every occurrence by looking at every place.
std::vector<uint64_t> Naive(const std::string& disk, const std::string& pattern) {
  std::vector<uint64_t> out;
  // The sum on the left keeps a pattern longer than the disk from wrapping the unsigned size.
  // Stepping by one keeps overlapping matches.
  for (size_t i = 0; i + pattern.size() <= disk.size(); ++i) {
    if (disk.compare(i, pattern.size(), pattern) == 0) out.push_back(i);
  }
  return out;
}

TEST(SearchPattern, ScannerFindsWhatALookAtEveryPlaceFindsAcrossAnySplit) {
  // Bytes with runs and repeats, so that overlapping and seam-crossing matches occur.
  std::string disk(4096, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < disk.size(); ++i) {
    x = x * 1103515245 + 12345;
    // The modulus 5 leaves out the literal's terminator. Three of the five picks are 0x55 ('U' is
    // 0x55 too), which makes the short patterns frequent. The fixed seed gives the same disk on
    // each run.
    disk[i] = "\x55\xAA\x55\x00U"[(x >> 16) % 5];
  }
  disk.replace(1000, 8, "NTFS    ");
  const std::vector<std::string> patterns = {
      "\x55\xAA",
      "\x55",
      std::string("\xAA\x55\xAA\x55", 4),
      std::string("\x00\x00", 2),
      "NTFS    ",
      disk.substr(700, 40),  // long enough for the skipping search
      disk.substr(0, 512)};
  for (const std::string& pattern : patterns) {
    const std::vector<uint64_t> expected = Naive(disk, pattern);
    // Without a match to find, the comparison below would pass for a scanner that reports nothing.
    ASSERT_FALSE(expected.empty());
    for (const size_t block : {size_t{1}, size_t{7}, size_t{512}, size_t{1000}, size_t{4096}}) {
      // A fresh scanner for each block size, because one carries the tail of the previous block.
      // With blocks of 1, a match of two or more bytes always crosses a seam.
      PatternScanner scanner(pattern);
      std::vector<uint64_t> found;
      for (size_t at = 0; at < disk.size(); at += block) {
        const size_t n = std::min(block, disk.size() - at);
        scanner.Scan(at, std::span(reinterpret_cast<const uint8_t*>(disk.data()) + at, n),
                     [&](uint64_t a) { found.push_back(a); });
      }
      EXPECT_EQ(found, expected) << "pattern of " << pattern.size() << ", blocks of " << block;
    }
  }
}

TEST(SearchPattern, NothingJoinsAcrossAGapBetweenBlocks) {
  PatternScanner scanner("\x55\xAA");
  std::vector<uint64_t> found;
  const uint8_t end[] = {0, 0x55}, start[] = {0xAA, 0};
  scanner.Scan(0, end, [&](uint64_t a) { found.push_back(a); });
  scanner.Scan(4, start, [&](uint64_t a) { found.push_back(a); });  // bytes 2..3 skipped
  EXPECT_TRUE(found.empty());
  // This block starts at 6, right where the last one (4..5) ended, and the next starts at 8. The
  // 0x55 at 7 and the 0xAA at 8 are therefore neighbours, and the match is reported at 7, in the
  // earlier block.
  scanner.Scan(6, end, [&](uint64_t a) { found.push_back(a); });
  scanner.Scan(8, start, [&](uint64_t a) { found.push_back(a); });
  EXPECT_EQ(found, std::vector<uint64_t>{7});
}

}  // namespace
