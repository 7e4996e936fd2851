#pragma once
// The sector grid: one sector as 19 rows of hex pairs and characters, its cursor, scroll
// bar, address fields and buttons, and the keys, mouse and byte editing over it.

#include <cstdint>
#include <string>

#include "hddll/disk_request.h"
#include "txtmode/field_set.h"

namespace app {

// Numbers of the viewer in decimal or hexadecimal; the hex pairs are hexadecimal always.
inline constexpr int16_t kRadixDecimal = 0;
inline constexpr int16_t kRadixHex = 1;
inline constexpr int16_t kAddressLba = 0;
inline constexpr int16_t kAddressChs = 1;
// What the next and previous buttons step by in CHS mode.
inline constexpr int16_t kStepHead = 6;
inline constexpr int16_t kStepCylinder = 7;
inline constexpr int16_t kStepSector = 8;

// What the grid hands back for the viewer to do.
namespace grid_action {
inline constexpr int16_t kMenu = 0;
inline constexpr int16_t kNext = 1;
inline constexpr int16_t kPrevious = 2;
inline constexpr int16_t kToggleAddressMode = 3;
inline constexpr int16_t kToggleRadix = 4;
inline constexpr int16_t kSave = 5;
inline constexpr int16_t kSectorField = 9;
inline constexpr int16_t kHeadField = 10;
inline constexpr int16_t kCylinderField = 11;
// PgUp on the first row of a sector, or a release left of the sector field.
inline constexpr int16_t kPreviousFromTop = -1;
}  // namespace grid_action

// The address fields of row 24, defined once: a click on one ends the grid with the
// field's id as its action; the viewer then runs the line editor over it, and shows the
// CHS numbers in it. The sector field takes clicks on one cell more than it edits.
inline constexpr int kFieldRow = 24;
constexpr txtmode::Control AddressField(int16_t action, int column, int width, int clickWidth) {
  return {.id = action,
          .kind = txtmode::ControlKind::Field,
          .row = kFieldRow,
          .column = column,
          .width = width,
          .attribute = 0x20,
          .editAttribute = 0x07,
          .clickWidth = clickWidth,
          .editOnClick = false};
}
inline constexpr txtmode::Control kHeadFieldControl =
    AddressField(grid_action::kHeadField, 5, 6, 6);
inline constexpr txtmode::Control kCylinderFieldControl =
    AddressField(grid_action::kCylinderField, 19, 6, 6);
inline constexpr txtmode::Control kSectorFieldControl =
    AddressField(grid_action::kSectorField, 64, 14, 15);
inline constexpr txtmode::Control kAddressFields[] = {kHeadFieldControl, kCylinderFieldControl,
                                                      kSectorFieldControl};

// The viewer's state for the whole run of the program.
struct ViewerState {
  int16_t radix = kRadixDecimal;
  int16_t addressMode = kAddressLba;
  // The sector shown. Whole sectors in 64 bits: a double, or a 32-bit LBA, would lose
  // the end of a large disk.
  int64_t currentLba = 0;
  int16_t stepUnit = 0;
  // Offset of the first shown row: a multiple of 16 from 0 to 208.
  float topOffset = 0;
  int16_t cursorRow = 0;
  // 1-based column within the 48 hex columns, never a multiple of 3: 3k + 1 is the high
  // digit and 3k + 2 the low digit of the row's byte k.
  int16_t cursorColumn = 0;
  // The scroll-bar row of the last thumb drawn, painted back as track before the next.
  int16_t lastThumb = 1;
  // A digit was typed into the grid since the viewer last read the sector.
  bool typedSinceRead = false;
  // The control the keyboard's focus is on (none: the grid), kept from sector to sector.
  int focus = txtmode::kNoControl;
  // The character that opened an address field's editor from the keyboard.
  std::string fieldKey;
};

// The record of the program's run (kept by the machine, so each run starts afresh).
ViewerState& CurrentViewerState();

// Shows the sector, lets the user move about and change bytes of buffer, and returns the
// grid_action the viewer must carry out.
int16_t SectorGrid(int top, int left, int rows, hddll::SectorBuffer& buffer);

}  // namespace app
