// The interrupt vector of the model: which service answers each interrupt, and which of
// its functions are steps of long work, after which the machine may show a frame.

#include "pc/bios/services.h"
#include "pc/machine.h"

namespace pc {

namespace {

struct Vector {
  int number;
  void (*service)(Machine&, RegisterArray&);
  bool (*longWork)(uint8_t function);
};

bool Never(uint8_t) {
  return false;
}
// Character output is console output, the long work's progress.
bool CharacterOutput(uint8_t function) {
  return function == 0x09;
}
// Every disk request but the status query.
bool DiskRequest(uint8_t function) {
  return function != 0x01;
}
// File reads and writes (the console's handles among them).
bool FileTransfer(uint8_t function) {
  return function == 0x3F || function == 0x40;
}

constexpr Vector kVectors[] = {
    {0x10, VideoService, CharacterOutput}, {0x13, DiskService, DiskRequest},
    {0x16, KeyboardService, Never},        {0x1A, ClockService, Never},
    {0x21, DosService, FileTransfer},      {0x33, MouseService, Never},
};

}  // namespace

void DispatchInterrupt(Machine& m, int number, RegisterArray& r) {
  const uint8_t function = r.Ah();
  for (const Vector& v : kVectors) {
    if (v.number != number) continue;
    v.service(m, r);
    if (v.longWork(function)) m.Busy();
    // A program that uses the disk between polls is working, not waiting for input.
    if (number == 0x13) m.activity().Worked();
    return;
  }
  r.SetCarry(true);  // no such service in this PC
}

}  // namespace pc
