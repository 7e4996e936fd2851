// The number reader against arbitrary text: the value is always a finite number, what
// follows a number never changes it, and a minus sign in front only turns its sign.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "txtmode/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = txtmode::TextToNumber(text);
  if (!std::isfinite(v)) __builtin_trap();
  // ';' continues no number form, so the reader must stop before it.
  if (txtmode::TextToNumber(text + ";7") != v) __builtin_trap();
  const char first = text.empty() ? '\0' : text[0];
  const bool plain = first != ' ' && first != '\t' && first != '\n' && first != '+' &&
                     first != '-' && first != '&';
  if (plain && txtmode::TextToNumber("-" + text) != -v) __builtin_trap();
  return 0;
}
