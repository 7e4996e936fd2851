#pragma once
// Labels of the toolkit's own widgets as byte strings of glyph code pairs (left half
// first) and plain characters. The pairs are in font block 0, so they are drawn with an
// attribute whose bit 3 is set.

#include <string_view>

namespace txtmode::labels {

// " 是 " and " 否 ": the dialog's raised buttons.
inline constexpr std::string_view kYesButton = " \xC0\x80 ";
inline constexpr std::string_view kNoButton = " \xC2\x82 ";

}  // namespace txtmode::labels
