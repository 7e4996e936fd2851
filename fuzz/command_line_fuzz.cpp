// The command line fed arbitrary arguments (the input's NUL bytes end each one): it never
// throws, reads the same from argv as from a list, says what it refused in one line, and
// what it accepts keeps within the bounds the usage text gives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\0', at), text.size());
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string_view> views(args.begin(), args.end());
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine(views);

  std::vector<char*> argv{const_cast<char*>("hdsector")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const cli::ParsedCommandLine fromArgv =
      cli::ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
  if (fromArgv.error != parsed.error || fromArgv.options.disks != parsed.options.disks) {
    __builtin_trap();
  }

  if (!parsed.ok()) {
    // Printed as "ERROR\nTry 'hdsector --help'.": it names the program, and says one thing.
    if (parsed.error.rfind("hdsector: ", 0) != 0) __builtin_trap();
    return 0;
  }
  const cli::Options& o = parsed.options;
  if (o.geometry) {
    const storage::DiskGeometry& g = *o.geometry;
    if (g.cylinders < 1 || g.cylinders > static_cast<uint32_t>(INT32_MAX) || g.heads < 1 ||
        g.heads > 255 || g.sectorsPerTrack < 1 || g.sectorsPerTrack > 63) {
      __builtin_trap();
    }
  }
  if (o.retries < 0) __builtin_trap();
  // An undo names one disk; a rescue two or three.
  if (!o.undoJournal.empty() && o.disks.size() != 1) __builtin_trap();
  if (o.rescue && (o.disks.size() < 2 || o.disks.size() > 3)) __builtin_trap();
  return 0;
}
