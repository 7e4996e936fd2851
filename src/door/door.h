#pragma once
// The door between the program and the PC it runs on: what a program on a real PC has,
// software interrupts with a register block, port reads, and the first megabyte of memory
// with the colour text page at B800h. The program reaches the model through this alone.

#include <cstdint>
#include <span>
#include <stdexcept>

#include "door/memory_map.h"
#include "door/registers.h"

namespace pc {

class Door {
 public:
  virtual ~Door() = default;
  virtual void Interrupt(int number, RegisterArray& regs) = 0;
  virtual uint8_t PortRead(uint16_t port) = 0;
  // kMemorySize bytes; linear address 0 starts a host page.
  virtual std::span<uint8_t> ConventionalMemory() = 0;
};

// Thrown through the program by a host that ends the run (a script used up, a terminal
// gone); caught where the machine was started.
class ProgramStopped : public std::runtime_error {
 public:
  explicit ProgramStopped(const char* why, int status = 0)
      : std::runtime_error(why), exitStatus(status) {}
  int exitStatus;
};

}  // namespace pc
