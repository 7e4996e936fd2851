// INT 13h: the extended disk services.

#include "pc/machine.h"
#include "pc/services.h"

namespace pc {

void DiskService(Machine&, RegisterArray& r) {
  // No extended services yet: every call is refused as a bad parameter.
  r.SetAh(disk_status::kBadParameter);
  r.SetCarry(true);
}

}  // namespace pc
