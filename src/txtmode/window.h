#pragma once
// Windows with borders and shadows, buttons, and turning a mouse press into a click.

#include <string_view>

namespace txtmode {

// Window styles: 0 fill, 1 attribute shadow, 2 border only, 3 block shadow, 20 and 40
// raised, 30 flat, 47 sunken.
void DrawWindow(int row, int column, int width, int height, int style);

// Button styles: 0 raised, 1 pressed, 2 focused, 20 flat, 21 flat pressed, 40 zone,
// 41 zone pressed.
void DrawButton(int row, int column, std::string_view text, int style);

// One poll of the button whose text lies at (row, column); kind k draws style 10k when
// released and 10k + 1 while pressed. True once it was pressed and released on it.
bool ButtonClicked(int row, int column, std::string_view text, int kind);

}  // namespace txtmode
