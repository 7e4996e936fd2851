// The line editor fed arbitrary key sequences: it returns the text a plain model of the
// keys says (or Esc) and writes only the cells of its field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "program/program.h"
#include "txtmode/line_edit.h"

namespace {

// The keys a user may press in the field; the first bytes of the input choose the field.
struct Key {
  uint8_t ascii;
  uint8_t scan;
};
constexpr Key kKeys[] = {{13, 0x1C}, {27, 0x01},  {8, 0x0E}, {0, 83},   {0, 75},     {0, 77},
                         {0, 72},    {' ', 0x39}, {9, 0x0F}, {0xE9, 0}, {'0', 0x0B}, {'z', 0x2C}};

// What the text must be after the keys, as the editor's rules say, without any drawing.
std::string Model(const std::vector<Key>& keys, bool& escaped) {
  std::string buf;
  size_t pos = 0;
  escaped = false;
  for (const Key& k : keys) {
    if (k.ascii == 27 && k.scan == 0x01) {
      escaped = true;
      return {};
    }
    if (k.ascii == 13) return buf;
    if (k.ascii >= 33 && k.ascii <= 126) {
      buf.insert(pos++, 1, static_cast<char>(k.ascii));
    } else if (k.ascii == 0 && k.scan == 83) {
      if (pos < buf.size()) buf.erase(pos, 1);
    } else if (k.ascii == 8) {
      if (pos > 0) buf.erase(--pos, 1);
    } else if (k.ascii == 0 && k.scan == 75) {
      if (pos > 0) --pos;
    } else if (k.ascii == 0 && k.scan == 77) {
      if (pos < buf.size()) ++pos;
    }
  }
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 400) return 0;
  const int row = 1 + data[0] % 25;
  const int column = 1 + data[1] % 80;
  const int width = 1 + data[2] % (81 - column);
  const int attribute = 0x20;
  std::vector<Key> keys;
  for (size_t i = 3; i < size; ++i) {
    // Printable characters as typed, the rest picks one of the keys above.
    const uint8_t b = data[i];
    keys.push_back(b >= 33 && b <= 126 ? Key{b, 0x10} : kKeys[b % std::size(kKeys)]);
  }
  keys.push_back({13, 0x1C});  // the sequence always ends

  pc::Machine machine;
  program::Run binding(machine);
  host::headless::HeadlessHost host;
  machine.SetHost(&host);
  for (const Key& k : keys) host.Key({k.ascii, k.scan});
  const auto before = machine.memory().TextPage();
  const std::vector<uint8_t> page(before.begin(), before.end());
  std::string result;
  try {
    result = txtmode::LineEdit(row, column, width, attribute);
  } catch (const pc::ProgramStopped&) {
    __builtin_trap();  // the final Enter always ends it
  }
  bool escaped = false;
  const std::string expected = Model(keys, escaped);
  if (result != (escaped ? std::string(1, 27) : expected)) __builtin_trap();

  // The field is drawn once the editor has acted on a key; nothing outside it ever is.
  const bool drew = keys[0].ascii != 13 && !(keys[0].ascii == 27 && keys[0].scan == 0x01);
  const auto after = machine.memory().TextPage();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const size_t at = static_cast<size_t>((r - 1) * 160 + (c - 1) * 2);
      const bool field = r == row && c >= column && c < column + width;
      if (!field && (after[at] != page[at] || after[at + 1] != page[at + 1])) __builtin_trap();
      if (field && drew && after[at + 1] != attribute) __builtin_trap();
    }
  }
  return 0;
}
