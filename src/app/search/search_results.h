#pragma once
// The list of what the search found, each line a sector that can be opened in the viewer.

#include <optional>

#include "app/search/scan.h"

namespace app {

// The chosen sector, or nothing when the list was left.
std::optional<double> ShowSearchResults(const SearchResult& result);

}  // namespace app
