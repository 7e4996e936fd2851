#pragma once
// The one-line editor.

#include <string>
#include <string_view>

namespace txtmode {

// The text typed on Enter, or the one-character text holding 27 on Esc.
// firstKey, when given, is taken as the first key typed.
std::string LineEdit(int row, int column, int width, int attribute, std::string_view firstKey = {});
// Whether text is what LineEdit hands back on Esc.
bool LineEditCancelled(const std::string& text);

}  // namespace txtmode
