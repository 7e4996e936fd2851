#pragma once
// The lines of a search's result, as the list on the screen and --list show them: tables
// whole, volumes with their exact sizes, the marks of the current table and of a new one.

#include <cstdint>
#include <string>
#include <vector>

#include "app/search/scan.h"

namespace app {

inline constexpr size_t kListingWidth = 68;

struct Listing {
  std::string header;              // the columns
  std::string table;               // "Table: MBR": the disk's current table
  std::vector<std::string> lines;  // whole: the screen cuts them to its width
  std::vector<uint64_t> sectors;   // each line's sector, for the viewer
  std::vector<int> volumes;        // each line's index in findings.volumes, or -1
  std::string note;                // what the * means, where a line carries it
};

// showBootCode: the sectors with 55h AAh of no known structure as lines too. marks: for
// each volume, whether it is marked for a new table ('+' after its sector); may be empty.
Listing MakeListing(const SearchResult& r, bool showBootCode, const std::vector<bool>& marks = {});

// "12 candidates in 1433600 sectors", and how the scan ended.
std::string Summary(const SearchResult& r);
// "3 other boot sectors" (with hint, what the screen's key does); empty when there are none.
std::string BootCodeText(const SearchResult& r, bool shown, bool hint);
// "Unreadable: 2 chunks at 16 96"; empty when every chunk was read.
std::string UnreadableText(const SearchResult& r);

// Text helpers the result screens share.
std::string Fit(std::string text, size_t width);
std::string RightAligned(const std::string& text, size_t width);
std::string SizeText(uint64_t sectors);

}  // namespace app
