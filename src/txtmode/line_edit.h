#pragma once
// The one-line editor.

#include <string>

namespace txtmode {

// The text typed on Enter, or the one-character text holding 27 on Esc.
std::string LineEdit(int row, int column, int width, int attribute);
// Whether text is what LineEdit hands back on Esc.
bool LineEditCancelled(const std::string& text);

}  // namespace txtmode
