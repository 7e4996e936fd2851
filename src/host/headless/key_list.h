#pragma once
// A key list as the command line gives it ("Enter Down Enter 0 Enter"): words separated by
// spaces, each a key, a character typed, or a pointer step, added to a headless script.
//
//   Enter Esc Tab Backspace Space Up Down Left Right PgUp PgDn Del   a key pressed, released
//   EnterDown EnterUp                 Enter held down, and let go
//   X (any one printable character)   that character typed
//   Click:ROW,COL Move:ROW,COL        the pointer to a cell (from 1), clicked or just moved
//   Press Release                     the left button

#include <string>
#include <string_view>

#include "host/headless/headless_host.h"

namespace host::headless {

// Adds the steps to host; empty on success, else the first word not understood.
std::string AddKeyList(HeadlessHost& host, std::string_view keys);

}  // namespace host::headless
