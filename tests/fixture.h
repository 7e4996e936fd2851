#pragma once
// A fresh machine for every test, bound as the current machine, with a headless host.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/headless/headless_host.h"
#include "pc/machine.h"

namespace testing_support {

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : binding_(machine) { machine.SetHost(&host); }

  // Runs a piece of the program until it returns or the host stops it; the result says
  // whether it returned by itself.
  bool Run(const std::function<void()>& program) {
    try {
      program();
      return true;
    } catch (const pc::ProgramStopped&) {
      return false;
    }
  }

  uint8_t Char(int row, int column) const {
    return machine.memory().TextPage()[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2)];
  }
  uint8_t Attr(int row, int column) const {
    return machine.memory().TextPage()[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
  }
  // The characters of a run of cells as a byte string.
  std::string Text(int row, int column, int length) const {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(Char(row, column + i)));
    return s;
  }

  pc::Machine machine;
  host::headless::HeadlessHost host;

 private:
  pc::MachineBinding binding_;
};

}  // namespace testing_support
