#pragma once
// What a host's key becomes in the PC: the BIOS keyboard-buffer entry a PC keyboard
// would have produced, and the keys the host keeps for itself.

#include <optional>

#include "host/input_event.h"
#include "pc/devices/keyboard.h"

namespace host {

// The buffer entry for a key press or repeat, or nothing for keys a PC program never
// sees from this keyboard (releases, modified keys, characters beyond ASCII).
std::optional<pc::KeyStroke> BiosKeyFor(const KeyEvent& k);

bool IsEnter(const KeyEvent& k);
// Ctrl+C and Ctrl+Z, which the host handles as a terminal program must.
bool IsInterrupt(const KeyEvent& k);
bool IsSuspend(const KeyEvent& k);

}  // namespace host
