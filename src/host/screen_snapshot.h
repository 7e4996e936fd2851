#pragma once
// The machine state a picture of the screen is made of (text page, font blocks, palette,
// character map select, cursor, pointer), kept to tell cheaply whether it changed since a
// host last presented it.

#include <array>
#include <cstdint>

#include "pc/devices/memory.h"
#include "pc/devices/video.h"

namespace pc {
class Machine;
}

namespace host {

struct ScreenSnapshot {
  std::array<uint8_t, pc::kTextPageBytes> page{};
  std::array<pc::FontBlock, 2> blocks{};
  std::array<uint8_t, 16> palette{};
  uint8_t characterMapSelect = 0;
  pc::TextCursor cursor{};
  int16_t mouseX = 0, mouseY = 0;
  bool mouseVisible = false;
  bool Matches(const pc::Machine& m) const;
  void Take(const pc::Machine& m);
};

}  // namespace host
