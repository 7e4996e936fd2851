#pragma once
// The interrupt services of the model. Each decodes its register block and calls plain
// functions of the model; DispatchInterrupt only finds the service.

#include "door/disk_tables.h"
#include "door/registers.h"

namespace pc {

class Machine;

void VideoService(Machine& m, RegisterArray& r);     // INT 10h
void DiskService(Machine& m, RegisterArray& r);      // INT 13h
void KeyboardService(Machine& m, RegisterArray& r);  // INT 16h
void ClockService(Machine& m, RegisterArray& r);     // INT 1Ah
void DosService(Machine& m, RegisterArray& r);       // INT 21h
void MouseService(Machine& m, RegisterArray& r);     // INT 33h

// The service for an interrupt, then a busy point when the function was a step of long
// work; carry set for an interrupt this PC has no service for.
void DispatchInterrupt(Machine& m, int number, RegisterArray& r);

}  // namespace pc
