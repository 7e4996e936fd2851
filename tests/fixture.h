#pragma once
// A fresh machine for every test, with a headless host and a program run of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "program/program.h"

namespace testing_support {

// Runs a piece of the program until it returns or the host stops it; the result says
// whether it returned by itself.
inline bool RunUntilStopped(const std::function<void()>& program) {
  try {
    program();
    return true;
  } catch (const pc::ProgramStopped&) {
    return false;
  }
}

// A cell of a machine's text page, rows and columns counted from 1.
inline uint8_t CharAt(const pc::Machine& m, int row, int column) {
  return m.memory().TextPage()[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2)];
}
inline uint8_t AttrAt(const pc::Machine& m, int row, int column) {
  return m.memory().TextPage()[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}
// The characters of a run of cells as a byte string.
inline std::string TextAt(const pc::Machine& m, int row, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(CharAt(m, row, column + i)));
  return s;
}

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : binding_(machine) { machine.SetHost(&host); }

  bool Run(const std::function<void()>& program) { return RunUntilStopped(program); }
  uint8_t Char(int row, int column) const { return CharAt(machine, row, column); }
  uint8_t Attr(int row, int column) const { return AttrAt(machine, row, column); }
  std::string Text(int row, int column, int length) const {
    return TextAt(machine, row, column, length);
  }

  pc::Machine machine;
  host::headless::HeadlessHost host;

 private:
  program::Run binding_;
};

// A machine of its own with a headless host and a program run while it lives:
// for the cases of a table that each want a fresh one.
class BoundMachine : public pc::Machine {
 public:
  BoundMachine() : binding_(*this) { SetHost(&host); }
  template <typename Disk>
  Disk& Attach(std::unique_ptr<Disk> disk) {
    Disk& d = *disk;
    AttachDisk(std::move(disk));
    return d;
  }
  bool Run(const std::function<void()>& program) { return RunUntilStopped(program); }
  uint8_t Char(int row, int column) const { return CharAt(*this, row, column); }
  uint8_t Attr(int row, int column) const { return AttrAt(*this, row, column); }
  std::string Text(int row, int column, int length) const {
    return TextAt(*this, row, column, length);
  }
  host::headless::HeadlessHost host;

 private:
  program::Run binding_;
};

// Keys as ReadKeyNoWait hands them back, each pressed and released: a zero byte and the
// scan code for an extended key, Enter with its scan code so port 60h sees it.
inline void PressKeys(host::headless::HeadlessHost& host, std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto c = static_cast<uint8_t>(keys[i]);
    if (c == 0 && i + 1 < keys.size()) {
      host.Extended(static_cast<uint8_t>(keys[++i]));
    } else {
      host.Key({c, c == '\r' ? uint8_t{0x1C} : uint8_t{0}});
    }
  }
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace testing_support
