#pragma once
// The interrupt services of the model. Each decodes its register block and calls plain
// functions of the model; Machine::Interrupt only dispatches.

#include "pc/registers.h"

namespace pc {

class Machine;

void VideoService(Machine& m, RegisterArray& r);     // INT 10h
void DiskService(Machine& m, RegisterArray& r);      // INT 13h
inline constexpr uint8_t kCommitWrites = 0xE0;       // INT 13h function of our own
inline constexpr uint8_t kAnnounceWrites = 0xD0;     // INT 13h function of our own
inline constexpr uint8_t kReadExactly = 0xD1;        // INT 13h function of our own
void KeyboardService(Machine& m, RegisterArray& r);  // INT 16h
void ClockService(Machine& m, RegisterArray& r);     // INT 1Ah
void DosService(Machine& m, RegisterArray& r);       // INT 21h
void MouseService(Machine& m, RegisterArray& r);     // INT 33h

// AL of kAnnounceWrites (see disk_bios.cpp).
namespace announce {
inline constexpr uint8_t kCover = 0x00;
inline constexpr uint8_t kBegin = 0x01;
inline constexpr uint8_t kBeginWithoutUndo = 0x02;
inline constexpr uint8_t kEnd = 0x03;
}  // namespace announce

}  // namespace pc
