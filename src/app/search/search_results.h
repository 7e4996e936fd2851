#pragma once
// The list of what the search found, each line a sector that can be opened in the viewer.

#include <optional>

#include "app/search/scan.h"

namespace app {

// The chosen sector, or nothing when the list was left. A quick pass's list offers the
// full scan (a button and F) when fullAsked is given: it is set when the list was left
// for it.
std::optional<double> ShowSearchResults(const SearchResult& result, bool* fullAsked = nullptr);

}  // namespace app
