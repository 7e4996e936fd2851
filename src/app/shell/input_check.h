#pragma once
// A diagnostic screen: the keys, port 60h and the mouse driver as the program sees them,
// for checking a terminal's keyboard and mouse. Esc leaves.

namespace app {

void InputCheck();

}  // namespace app
