#include "txtmode/window.h"

#include <string>

#include "mouse/mouse.h"
#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace txtmode {

namespace {

// Box-drawing and half-block codes; they keep their standard glyphs only in font block 1,
// so every attribute they are drawn with has bit 3 clear.
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';
constexpr char kUpperHalf = '\xDF';
constexpr char kLeftHalf = '\xDD';

// The high half of an attribute is the background. Both line colours share background 7 with the
// fill and differ only in the foreground, so border cells blend with the window.
constexpr int kFillAttribute = 0x70;
constexpr int kLightLine = 0x75;
constexpr int kDarkLine = 0x70;

// The shadow takes its colour from the cell right of the top-right corner, so the window
// looks dropped onto whatever it covers.
void AttributeShadow(int row, int column, int width, int height) {
  // Dividing by 16 moves the background into the foreground and leaves background 0: 0x17 becomes
  // 0x01. Only attributes change, so the covered text stays readable in the shadow.
  const int s = ReadCellAttribute(row, column + width) / 16;
  SetCellAttribute(row + 1, column + width, s);
  SetCellAttribute(row + 1, column + width + 1, s);
  // With the two cells above, the shadow is two columns wide. A window at (5, 10) of 20 by 4
  // darkens column 30 from row 6 and column 31 in rows 6 to 9; the last loop adds row 9, columns
  // 11 to 30.
  for (int m = 1; m <= height - 1; ++m) {
    SetCellAttribute(row + m, column + width, s);
    SetCellAttribute(row + m + 1, column + width + 1, s);
  }
  for (int m = 1; m <= width; ++m) SetCellAttribute(row + height, column + m, s);
}

void BlockShadow(int row, int column, int width, int height) {
  // Here the background stays and the foreground becomes black: 0x17 gives 0x10. The half blocks
  // then show black in one half of the cell and the surrounding colour in the other.
  const int b = ReadCellAttribute(row, column + width) / 16 * 16;
  PrintCharAt(row, column + width, kLowerHalf, b);
  for (int m = 1; m <= height - 1; ++m) PrintCharAt(row + m, column + width, kFullBlock, b);
  for (int m = 1; m <= width; ++m) PrintCharAt(row + height, column + m, kUpperHalf, b);
}

// a for the top row and left column, b for the bottom row and right column; the drawing
// order leaves the top-right corner in b and the bottom-left corner in a.
void Border(int row, int column, int width, int height, int a, int b) {
  for (int t = 0; t < width; ++t) PrintCharAt(row, column + t, kHorizontal, a);
  for (int u = 0; u < height; ++u) PrintCharAt(row + u, column, kVertical, a);
  // The corners follow the lines because both lines run through the corner cells and would
  // overwrite them.
  PrintCharAt(row, column, kTopLeft, a);
  PrintCharAt(row + height - 1, column, kBottomLeft, a);
  // The right column is counted back from the width, so a width of 0 would put it at column - 1,
  // left of the window.
  if (width == 0 || height == 0) return;
  for (int d = 1; d <= height - 1; ++d) PrintCharAt(row + d, column + width - 1, kVertical, b);
  for (int d = 1; d <= width - 1; ++d) PrintCharAt(row + height - 1, column + d, kHorizontal, b);
  PrintCharAt(row + height - 1, column + width - 1, kBottomRight, b);
  PrintCharAt(row, column + width - 1, kTopRight, b);
}

void Fill(int row, int column, int width, int height) {
  FillBox(row, column, width, height, ' ', kFillAttribute);
}

}  // namespace

// The fill comes before the border, since its blanks would erase the lines. The shadow reads a
// cell outside the window, which the fill does not touch. Raised and sunken windows differ in
// which sides get the light line. An unknown style draws nothing.
void DrawWindow(int row, int column, int width, int height, int style) {
  switch (style) {
    case kWindowFill:
      Fill(row, column, width, height);
      break;
    case kWindowAttributeShadow:
      AttributeShadow(row, column, width, height);
      break;
    case kWindowBorder:
      Border(row, column, width, height, kKeepAttribute, kKeepAttribute);
      break;
    case kWindowBlockShadow:
      BlockShadow(row, column, width, height);
      break;
    case kWindowRaised:
    case kWindowRaisedDialog:
      Fill(row, column, width, height);
      AttributeShadow(row, column, width, height);
      Border(row, column, width, height, kLightLine, kDarkLine);
      break;
    case kWindowFlat:
      Fill(row, column, width, height);
      AttributeShadow(row, column, width, height);
      Border(row, column, width, height, kDarkLine, kDarkLine);
      break;
    case kWindowSunken:
      Fill(row, column, width, height);
      BlockShadow(row, column, width, height);
      Border(row, column, width, height, kDarkLine, kLightLine);
      break;
    default:
      break;
  }
}

void DrawButton(int row, int column, std::string_view text, int style) {
  const int len = static_cast<int>(text.size());
  // The cell left of the button stands for the background around it; on a window filled with 0x70
  // this gives 7.
  const int bg = ReadCellAttribute(row, column - 1) / 16;
  // Block 0 black, on cyan where the button sits on a grey window.
  const int textAttribute = bg == 7 ? 0x3C : 0x7C;
  switch (style) {
    case kButtonRaised:
      PrintAt(row, column, text, textAttribute);
      // The black half blocks right of and below the text form the shadow, moved one column to the
      // right on the lower row.
      PrintCharAt(row, column + len, kLowerHalf, bg * 16);
      PrintAt(row + 1, column + 1, std::string(static_cast<size_t>(len), kUpperHalf), bg * 16);
      break;
    case kButtonPressed:
      // Multiplying by 17 puts the same colour in both halves, 7 becoming 0x77, so the cell is
      // plain background. The text moves one cell right over the shadow, and pressed and raised
      // looks cover exactly the same cells, so each fully replaces the other.
      PrintCharAt(row, column, ' ', bg * 17);
      PrintAt(row + 1, column + 1, std::string(static_cast<size_t>(len), ' '), bg * 17);
      PrintAt(row, column + 1, text, textAttribute);
      break;
    case kButtonFocused: {
      // The background is read from the button itself, not from its surroundings, so focus changes
      // the foreground alone: 0x3C becomes 0x3A.
      const int own = ReadCellAttribute(row, column + 1) / 16;
      PrintAt(row, column, text, own * 16 + 10);
      SetTextCursor({.row = row, .column = column, .visible = true});
      break;
    }
    case kButtonFlat:
      PrintAt(row, column, text, textAttribute);
      PrintCharAt(row, column + len, kLeftHalf, bg * 16);
      break;
    case kButtonFlatPressed:
      PrintCharAt(row, column, ' ', bg * 17);
      PrintAt(row, column + 1, text, textAttribute);
      break;
    case kButtonZone:
      SetTextCursor({.row = row, .column = column, .startLine = 1, .endLine = 1});
      break;
    default:  // kButtonZonePressed shows nothing
      break;
  }
}

bool ButtonClicked(int row, int column, std::string_view text, int kind) {
  const mouse::MouseRect r = mouse::CellsRect(row, column, static_cast<int>(text.size()), 1);
  if (!mouse::MouseInRect(r)) return false;
  // Taken every time, so that a press handled here is not taken again later.
  const bool pressedHere = mouse::MousePressedInRect(r, 1);
  if (!mouse::MouseButtonsAre(1)) {
    // A click quicker than the caller's loop (other polls between two of its looks let the
    // release follow the press) is still one: the driver counted its press and release.
    // Both are needed, so that a press whose release another loop took is no click here.
    return pressedHere && mouse::MouseReleasedInRect(r, 1);
  }
  DrawButton(row, column, text, 10 * kind + 1);
  bool clicked = false;
  for (;;) {
    if (!mouse::MouseInRect(r)) break;
    if (mouse::MouseReleasedInRect(r, 1)) {
      clicked = true;
      break;
    }
  }
  DrawButton(row, column, text, 10 * kind);
  return clicked;
}

}  // namespace txtmode
