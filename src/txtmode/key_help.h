#pragma once
// The help window F1 opens: the keys of the screen it was pressed on, one to a line.

#include <span>
#include <string_view>

namespace txtmode {

// Shows the lines in a window in the middle of the page until a key or a click on its
// button; the screen under it comes back as it was.
void ShowKeyHelp(std::span<const std::string_view> lines);

}  // namespace txtmode
