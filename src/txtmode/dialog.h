#pragma once
// The modal input dialog: a notice, a yes/no question, or a yes/no question with a
// number typed into an entry field.

#include <string>

namespace txtmode {

inline constexpr int kDialogNotice = 1;
inline constexpr int kDialogYesNo = 2;
inline constexpr int kDialogNumber = 3;

// -1 for yes, 0 for no. In the number mode each finished edit of the field replaces text.
int InputDialog(std::string& text, int mode);

}  // namespace txtmode
