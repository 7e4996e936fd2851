#pragma once
// The command line: the options of every run and the disks it names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/disk_device.h"
#include "txtmode/labels.h"

namespace cli {

struct Options {
  bool help = false;
  bool version = false;
  bool readOnly = false;
  bool inputCheck = false;  // the keyboard and mouse check screen instead of the program
  std::optional<storage::DiskGeometry> geometry = std::nullopt;  // of the first disk
  std::string driveC = {};                                       // empty: the current directory
  txtmode::Language language = txtmode::Language::kChinese;      // of the screens' labels
  std::vector<std::string> disks = {};                           // BIOS order, 80h first
  // Pixels: a picture of the screen after a key list, or the program in a desktop window.
  std::string screenshot = {};  // a PNG file to write; empty: none
  std::string keys = {};        // the key list fed before the picture is taken
  bool window = false;
  // The undo journal.
  std::string journalDir = {};  // empty: the default directory
  bool noJournal = false;
  uint64_t journalLimit = uint64_t{1} << 30;  // bytes
  std::string undoJournal = {};               // --undo JOURNAL: put it back on the DISK
  bool yes = false;
  // --list [--json] DISK...: the search's findings printed, nothing written.
  bool list = false;
  bool json = false;
  bool quick = false;  // --list --quick: the quick pass only
  // --write-table mbr|gpt SECTOR... DISK: disks holds the sectors, then the disk.
  std::string writeTable = {};
  bool force = false;  // --undo onto a disk that does not match the journal
  // --rescue DISK IMAGE [MAPFILE]: disks holds the three names.
  bool rescue = false;
  std::string map = {};  // --map MAPFILE: the first disk's rescue map
  int retries = 0;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the line was understood
  bool ok() const { return error.empty(); }
};

// args without the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string_view>& args);
ParsedCommandLine ParseCommandLine(int argc, char** argv);

std::string UsageText();

// Text taken from the command line as it may be shown on a terminal: control characters
// and bytes that are not UTF-8 become \xNN, so that no argument can send the terminal a
// sequence of its own.
std::string ShownText(std::string_view text);

// A sector number as typed: decimal digits only.
std::optional<uint64_t> SectorNumber(std::string_view text);

}  // namespace cli
