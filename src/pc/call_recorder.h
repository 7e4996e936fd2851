#pragma once
// Recording of the interrupts the program issues, for tests that compare the calls with
// the register values each operation must pass. Off until started.

#include <cstdint>
#include <vector>

#include "door/registers.h"
#include "pc/devices/memory.h"

namespace pc {

// One interrupt as the program issued it. payload holds the bytes a call points at (ES:BP
// of a font load).
struct InterruptCall {
  int number = 0;
  RegisterArray in;
  std::vector<uint8_t> payload;
};

class CallRecorder {
 public:
  void Start() {
    on_ = true;
    calls_.clear();
  }
  void Stop() { on_ = false; }
  bool on() const { return on_; }
  void Record(int number, const RegisterArray& regs, Memory& memory);
  const std::vector<InterruptCall>& Calls() const { return calls_; }

 private:
  bool on_ = false;
  std::vector<InterruptCall> calls_;
};

}  // namespace pc
