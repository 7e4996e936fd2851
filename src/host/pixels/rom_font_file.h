#pragma once
// The ROM font's pixels, read from a PC console font file (PSF 1 or 2, gzipped or not) that
// the system's font packages ship. Glyphs are found through the file's Unicode table, so a
// font in any order works as long as it draws every code page 437 character.

#include <memory>
#include <string>
#include <vector>

#include "pc/devices/video.h"

namespace host::pixels {

struct RomFontFile {
  std::shared_ptr<const pc::RomFont> font;  // null when none could be read
  std::string path;                         // the file it came from
  std::string error;                        // why none was read
};

// Reads one font file: it must have 8x16 glyphs and draw all 256 codes.
RomFontFile ReadRomFontFile(const std::string& path);

// The files looked at, in order: $HDSECTOR_FONT when set, else the packaged VGA fonts.
std::vector<std::string> RomFontCandidates();

// The first candidate that reads; the error names every file tried.
RomFontFile FindRomFont();

}  // namespace host::pixels
