#pragma once
// The interrupt services of the model. Each decodes its register block and calls plain
// functions of the model; Machine::Interrupt only dispatches.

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

}  // namespace pc
