#include "host/terminal/colour_mode.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstring>

namespace host::terminal {

namespace {

// The terminfo entry's colour count, or -1 when it names none (vt100); nullopt-like -3
// when the entry cannot be had. Only the count is read: the program's own sequences do
// the rest.
int TerminfoColours(const char* term) {
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return -3;
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  return colours;
}

}  // namespace

ColourMode ColourModeFor(const char* noColor, const char* term, const char* colorTerm) {
  if (noColor != nullptr && *noColor != '\0') return ColourMode::None;
  if (term != nullptr && *term != '\0') {
    const int colours = TerminfoColours(term);
    if (colours != -3 && colours < 8) return ColourMode::None;
  }
  if (colorTerm != nullptr &&
      (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0)) {
    return ColourMode::TrueColour;
  }
  return ColourMode::Indexed;
}

}  // namespace host::terminal
