#pragma once
// How the terminal is to show colours: the 16 SGR colours, 24-bit colour, or none at all,
// where bold and reverse video carry what colours would.

namespace host::terminal {

enum class ColourMode { Indexed, TrueColour, None };

// From the environment: NO_COLOR set and not empty, or a TERM whose terminfo entry has
// fewer than 8 colours (xterm-mono, vt100), gives None; COLORTERM=truecolor or 24bit gives
// TrueColour. A TERM that terminfo does not know keeps its colours.
ColourMode ColourModeFor(const char* noColor, const char* term, const char* colorTerm);

}  // namespace host::terminal
