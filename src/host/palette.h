#pragma once
// The colours of the PC's palette registers, as every host shows them.

#include <cstdint>

namespace host {

// The colour a 6-bit palette value (rgbRGB) shows, as 0xRRGGBB.
uint32_t PaletteRgb(uint8_t value);

}  // namespace host
