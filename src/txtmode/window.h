#pragma once
// Windows with borders and shadows, buttons, and turning a mouse press into a click.

#include <string_view>

namespace txtmode {

// Window styles. The raised, flat and sunken ones fill the window grey, add a shadow and
// draw a border; the first four are their pieces alone.
inline constexpr int kWindowFill = 0;
inline constexpr int kWindowAttributeShadow = 1;
inline constexpr int kWindowBorder = 2;  // the line only, attributes kept
inline constexpr int kWindowBlockShadow = 3;
inline constexpr int kWindowRaised = 20;
inline constexpr int kWindowRaisedDialog = 40;  // looks as kWindowRaised; the dialogs' code
inline constexpr int kWindowFlat = 30;
inline constexpr int kWindowSunken = 47;

void DrawWindow(int row, int column, int width, int height, int style);

// Button styles. A zone is an entry field that reacts to clicks: it draws nothing but the
// text cursor.
inline constexpr int kButtonRaised = 0;
inline constexpr int kButtonPressed = 1;
inline constexpr int kButtonFocused = 2;
inline constexpr int kButtonFlat = 20;
inline constexpr int kButtonFlatPressed = 21;
inline constexpr int kButtonZone = 40;
inline constexpr int kButtonZonePressed = 41;

// Button kinds for ButtonClicked: kind k is drawn in style 10k, and 10k + 1 while pressed.
inline constexpr int kButtonKindRaised = 0;
inline constexpr int kButtonKindFlat = 2;
inline constexpr int kButtonKindZone = 4;

void DrawButton(int row, int column, std::string_view text, int style);

// One poll of the button whose text lies at (row, column); kind k draws style 10k when
// released and 10k + 1 while pressed. True once it was pressed and released on it.
bool ButtonClicked(int row, int column, std::string_view text, int kind);

}  // namespace txtmode
