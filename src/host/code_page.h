#pragma once
// The characters the PC's codes stand for, as every host shows them.

#include <cstdint>

namespace host {

// The code page 437 glyph of a code, with the graphic forms of the control codes; code 0
// is a blank. Never a C0, DEL or C1 code point.
char32_t StandardGlyph(uint8_t code);

}  // namespace host
