#pragma once
// The modal input dialog: a notice, a yes/no question, or a yes/no question with a
// number typed into an entry field.

#include <string>

namespace txtmode {

inline constexpr int kDialogNotice = 1;
inline constexpr int kDialogYesNo = 2;
inline constexpr int kDialogNumber = 3;

// Where a yes/no question starts: on yes, or on no for one that leads to a write, so
// that an Enter typed ahead never writes.
enum class DialogFocus { Yes, No };

// -1 for yes, 0 for no. In the number mode each finished edit of the field replaces text.
int InputDialog(std::string& text, int mode, DialogFocus focus = DialogFocus::Yes);

}  // namespace txtmode
