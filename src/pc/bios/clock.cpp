// INT 1Ah: the BIOS tick count, 1193182 / 65536 ticks a second, counted from the start
// of the machine (the model has no time of day, so midnight never rolls over).

#include "pc/bios/services.h"
#include "pc/machine.h"

namespace pc {

void ClockService(Machine& m, RegisterArray& r) {
  if (r.Ah() != 0x00) {
    r.SetCarry(true);
    return;
  }
  // 1193182 / 65536 per second, in whole ticks.
  const uint64_t ticks = m.clock().Milliseconds() * 1193182 / 65536000;
  r.cx = static_cast<uint16_t>(ticks >> 16);
  r.dx = static_cast<uint16_t>(ticks);
  r.SetAl(0);
  r.SetCarry(false);
}

}  // namespace pc
