/*
 * Adds 0xAA for a channel's high bit and 0x55 for its low bit, so value 0x14 becomes 0xAA5500;
 * bits above the sixth are ignored.
 */
#include "host/palette.h"

namespace host {

namespace {

int Component(uint8_t value, int highBit, int lowBit) {
  return ((value >> highBit) & 1) * 0xAA + ((value >> lowBit) & 1) * 0x55;
}

}  // namespace

uint32_t PaletteRgb(uint8_t value) {
  const auto r = static_cast<uint32_t>(Component(value, 2, 5));
  const auto g = static_cast<uint32_t>(Component(value, 1, 4));
  const auto b = static_cast<uint32_t>(Component(value, 0, 3));
  return (r << 16) | (g << 8) | b;
}

}  // namespace host
