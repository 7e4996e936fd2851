/*
 * Turns the program's arguments into an Options record or one line of error text, and holds the
 * usage text. ParseCommandLine hands the arguments to ParseArguments, which walks them once,
 * filling in options and gathering plain arguments as disks, and then checks whether the options
 * given fit together. Small parsers for numbers, sizes and geometry give back an empty optional
 * for text they refuse, and ParseArguments words the refusal. The first problem found is the one
 * reported. Messages are built from raw argument text and made printable in one place,
 * ParseCommandLine, just before they are returned.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace cli {

namespace {

// The ranges the BIOS geometry can hold: cylinders in the table's signed 32-bit field,
// heads and sectors per track as a CHS address carries them.
struct FieldRule {
  const char* name;
  // The highest value allowed, itself included. The lowest is 1 for all three fields and is tested
  // in ParseGeometry.
  uint32_t most;
};
// In the order C,H,S is typed, because ParseGeometry uses the field's position as the index here.
constexpr FieldRule kGeometryRules[3] = {
    {"cylinders", INT32_MAX}, {"heads", 255}, {"sectors per track", 63}};

// The whole text must be digits. from_chars takes no leading space or plus sign, and no minus for
// an unsigned type, but it stops quietly at the first character it cannot use, so the end has to
// be compared too: "63x" would otherwise read as 63. 4294967296 does not fit 32 bits and is
// refused through ec.
std::optional<uint32_t> WholeNumber(std::string_view text) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The geometry, or the rule the text breaks.
std::optional<storage::DiskGeometry> ParseGeometry(std::string_view text, std::string& error) {
  const std::string given(text);
  uint32_t field[3] = {};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',');
    // The first two fields must have a comma after them and the third must not. So "1,2" fails at
    // i = 1, where a comma is missing, and "1,2,3,4" fails at i = 2, where one is left over.
    if ((i < 2) != (comma != std::string_view::npos)) {
      error = "--geometry wants C,H,S: three whole numbers, not '" + given + "'";
      return std::nullopt;
    }
    // For the last field comma is npos, and substr then takes all that remains.
    const std::string_view part = text.substr(0, comma);
    const std::optional<uint32_t> v = WholeNumber(part);
    const FieldRule& rule = kGeometryRules[i];
    // v is tested before it is dereferenced. Zero is refused for all three fields, so a geometry
    // that gets through can be divided by.
    if (!v || *v < 1 || *v > rule.most) {
      error = "--geometry " + given + ": " + rule.name + " must be a whole number 1.." +
              (rule.most == INT32_MAX ? std::string("2^31-1") : std::to_string(rule.most)) +
              ", not '" + std::string(part) + "'";
      return std::nullopt;
    }
    field[i] = *v;
    text = i < 2 ? text.substr(comma + 1) : std::string_view{};
  }
  return storage::DiskGeometry{field[0], field[1], field[2]};
}

// A byte count: a whole number with an optional K, M, G or T (binary multiples).
std::optional<uint64_t> ParseSize(std::string_view text) {
  uint64_t v = 0;
  // Here from_chars may stop early: end marks where the digits finish and the unit begins. For
  // "512M" it leaves v = 512 and "M" as the unit.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc()) return std::nullopt;
  std::string_view unit = text.substr(static_cast<size_t>(end - text.data()));
  // KiB, MiB, GiB and TiB are cut to their first letter and then judged like the short form. "KB"
  // has only two characters, stays whole and is refused below.
  if (unit.size() == 3 && unit.substr(1) == "iB") unit = unit.substr(0, 1);
  int shift = 0;
  if (unit == "K" || unit == "k") {
    shift = 10;
  } else if (unit == "M") {
    shift = 20;
  } else if (unit == "G") {
    shift = 30;
  } else if (unit == "T") {
    shift = 40;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // Tests for lost high bits before shifting, since an unsigned shift drops them silently. With T
  // the limit is 2^24 - 1: 16777215T passes, while 16777216T would be 2^64 and wrap to 0.
  if (shift != 0 && v > (UINT64_MAX >> shift)) return std::nullopt;
  return v << shift;
}

// Options that ask for things that cannot both be done; the first pair given wins the
// message.
struct Conflict {
  // Which name stands first matters only for the wording of the message; a pair matches whatever
  // order the options were typed in.
  std::string_view first;
  std::string_view second;
};
// Searched from the top, so the order of the rows decides which pair is reported when several
// apply. The names must be spelled exactly as ParseArguments records them, without a value.
constexpr Conflict kConflicts[] = {
    {"--no-journal", "--journal"},
    {"--undo", "--screenshot"},
    {"--undo", "--window"},
    {"--undo", "--no-journal"},
    {"--undo", "--read-only"},
    {"--screenshot", "--window"},
    {"--rescue", "--undo"},
    {"--rescue", "--screenshot"},
    {"--rescue", "--window"},
    {"--list", "--write-table"},
    {"--list", "--undo"},
    {"--list", "--rescue"},
    {"--list", "--screenshot"},
    {"--list", "--window"},
    {"--write-table", "--undo"},
    {"--write-table", "--rescue"},
    {"--write-table", "--screenshot"},
    {"--write-table", "--window"},
    {"--rescue", "--map"},
};

}  // namespace

namespace {
// Declared ahead because ParseCommandLine calls it before its definition further down.
ParsedCommandLine ParseArguments(const std::vector<std::string_view>& args);
}  // namespace

std::string ShownText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size();) {
    // The lead byte tells how long the character should be: 0xC3 >> 5 is 6, so two bytes; 0xE4 >>
    // 4 is 14, so three. A continuation byte standing alone, 0x80 to 0xBF, matches no pattern and
    // gives 0, which sends it to the escape below.
    const auto b = static_cast<uint8_t>(text[i]);
    // A whole UTF-8 character other than a C1 control goes out as it is.
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A character cut off by the end of the text is not whole. This also keeps the loop below from
    // reading past the end.
    bool whole = n != 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
    const bool c1 = n == 2 && b == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0;
    // Line feeds and tabs count as control characters here as well, so an argument cannot break a
    // message over several lines.
    if (whole && !c1 && !(n == 1 && (b < 0x20 || b == 0x7F))) {
      shown.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Escapes one byte and resumes at the next, so a broken character costs no more than its own
    // bytes. A text ending in E4 BD comes out as \xe4\xbd, while E4 followed by "A" gives \xe4A.
    shown += "\\x";
    shown += kHex[b >> 4];
    shown += kHex[b & 0xF];
    ++i;
  }
  return shown;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string_view>& args) {
  ParsedCommandLine result = ParseArguments(args);
  // Only the message is escaped. The options keep their bytes as typed, since a file name must
  // still open the same file. An empty error stays empty, so ok() is not affected.
  result.error = ShownText(result.error);
  return result;
}

namespace {

// Options and disks may be mixed in any order. A bad option ends the walk at once, and what was
// read before it stays in the result beside the error. An option given twice keeps its last value,
// while disks add up.
ParsedCommandLine ParseArguments(const std::vector<std::string_view>& args) {
  ParsedCommandLine result;
  Options& o = result.options;
  bool optionsEnded = false;
  // The option names as typed. Options alone cannot tell a default from the same value given on
  // purpose, and the checks after the loop need to know.
  std::vector<std::string_view> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" and an empty argument are taken as disks. Once "--" has been seen everything is,
    // so an image whose name starts with a dash can still be named.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.disks.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name value or --name=value.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first '=' divides, so a value may contain more of them: --keys=a=b gives "a=b".
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // Every option whose branch below dereferences value must be listed here; this is what
    // guarantees that value is set by then.
    const bool takesValue = name == "--geometry" || name == "--drive-c" || name == "--screenshot" ||
                            name == "--keys" || name == "--journal" || name == "--journal-limit" ||
                            name == "--undo" || name == "--retries" || name == "--write-table" ||
                            name == "--map" || name == "--lang";
    if (takesValue && !value) {
      if (i + 1 >= args.size()) {
        result.error = "hdsector: " + std::string(name) + " needs a value";
        return result;
      }
      // The next argument is taken whatever it looks like, a dash in front included: in "--undo
      // --yes" the journal is named "--yes". Advancing i keeps it from being read again as an
      // option or a disk.
      value = args[++i];
    } else if (!takesValue && value) {
      result.error = "hdsector: " + std::string(name) + " takes no value";
      return result;
    }
    given.push_back(name);
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--read-only") {
      o.readOnly = true;
    } else if (name == "--input-check") {
      o.inputCheck = true;
    } else if (name == "--geometry") {
      std::string why;
      o.geometry = ParseGeometry(*value, why);
      if (!o.geometry) {
        result.error = "hdsector: " + why;
        return result;
      }
    } else if (name == "--drive-c") {
      if (value->empty()) {
        result.error = "hdsector: --drive-c needs a directory";
        return result;
      }
      o.driveC = std::string(*value);
    } else if (name == "--lang") {
      if (*value == "zh") {
        o.language = txtmode::Language::kChinese;
      } else if (*value == "en") {
        o.language = txtmode::Language::kEnglish;
      } else {
        result.error = "hdsector: --lang wants en or zh, not '" + std::string(*value) + "'";
        return result;
      }
    } else if (name == "--screenshot") {
      if (value->empty()) {
        result.error = "hdsector: --screenshot needs a file name";
        return result;
      }
      o.screenshot = std::string(*value);
    } else if (name == "--keys") {
      o.keys = std::string(*value);
    } else if (name == "--window") {
      o.window = true;
    } else if (name == "--journal" || name == "--undo") {
      // An empty path must be refused, because an empty undoJournal means further down that no
      // undo was asked for, and an empty journalDir stands for the default directory.
      if (value->empty()) {
        result.error = "hdsector: " + std::string(name) + " needs a path";
        return result;
      }
      (name == "--journal" ? o.journalDir : o.undoJournal) = std::string(*value);
    } else if (name == "--no-journal") {
      o.noJournal = true;
    } else if (name == "--journal-limit") {
      const auto limit = ParseSize(*value);
      if (!limit) {
        result.error = "hdsector: --journal-limit wants a size such as 1G, 512M or 4096, not '" +
                       std::string(*value) + "'";
        return result;
      }
      o.journalLimit = *limit;
    } else if (name == "--yes") {
      o.yes = true;
    } else if (name == "--force") {
      o.force = true;
    } else if (name == "--map") {
      if (value->empty()) {
        result.error = "hdsector: --map needs a mapfile";
        return result;
      }
      o.map = std::string(*value);
    } else if (name == "--rescue") {
      o.rescue = true;
    } else if (name == "--list") {
      o.list = true;
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--quick") {
      o.quick = true;
    } else if (name == "--write-table") {
      if (*value != "mbr" && *value != "gpt") {
        result.error =
            "hdsector: --write-table wants mbr or gpt, not '" + std::string(*value) + "'";
        return result;
      }
      o.writeTable = std::string(*value);
    } else if (name == "--retries") {
      const std::optional<uint32_t> n = WholeNumber(*value);
      // The upper limit also makes the cast to int below lossless.
      if (!n || *n > 1000) {
        result.error =
            "hdsector: --retries wants a whole number 0..1000, not '" + std::string(*value) + "'";
        return result;
      }
      o.retries = static_cast<int>(*n);
    } else {
      result.error = "hdsector: unknown option '" + std::string(arg) + "'";
      return result;
    }
  }
  const auto wasGiven = [&given](std::string_view name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  // Pairs come before the single rules below, so --list with --undo is reported as a conflict and
  // not as a wrong number of disks.
  for (const Conflict& c : kConflicts) {
    if (wasGiven(c.first) && wasGiven(c.second)) {
      result.error = "hdsector: " + std::string(c.first) + " and " + std::string(c.second) +
                     " do not go together";
      return result;
    }
  }
  // One chain, so the first rule broken sets the message. Testing for empty strings works as a
  // test for the option itself where empty values were refused above, as with --screenshot, --undo
  // and --write-table.
  if (o.screenshot.empty() && !o.keys.empty()) {
    result.error = "hdsector: --keys goes with --screenshot";
  } else if (o.undoJournal.empty() && o.writeTable.empty() && o.yes) {
    // Elsewhere every write is asked for on the screen; a --yes would be taken for more.
    result.error = "hdsector: --yes goes with --undo or --write-table";
  } else if (o.undoJournal.empty() && o.force) {
    result.error = "hdsector: --force goes with --undo";
  } else if (!o.undoJournal.empty() && o.disks.size() != 1) {
    result.error = "hdsector: --undo JOURNAL wants exactly one DISK to put it back on";
  } else if (wasGiven("--retries") && !o.rescue) {
    result.error = "hdsector: --retries goes with --rescue";
  } else if (o.rescue && (o.disks.size() < 2 || o.disks.size() > 3)) {
    result.error = "hdsector: --rescue wants DISK IMAGE [MAPFILE]";
  } else if (o.json && !o.list) {
    result.error = "hdsector: --json goes with --list";
  } else if (o.quick && !o.list) {
    result.error = "hdsector: --quick goes with --list";
  } else if (o.list && o.disks.empty()) {
    result.error = "hdsector: --list wants at least one DISK";
  } else if (!o.writeTable.empty() && o.disks.size() < 2) {
    result.error = "hdsector: --write-table wants SECTOR... DISK";
  } else if (!o.writeTable.empty()) {
    // Plain arguments all land in disks, so here the last one is the disk and those before it are
    // sector numbers. For "2048 4096 a.img" the loop checks entries 0 and 1 and leaves a.img
    // alone.
    for (size_t i = 0; i + 1 < o.disks.size(); ++i) {
      if (!SectorNumber(o.disks[i])) {
        result.error = "hdsector: --write-table wants sector numbers, not '" + o.disks[i] + "'";
        break;
      }
    }
  }
  return result;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  std::vector<std::string_view> args;
  // Starts at 1 to pass over the program name. The views point into argv, and ParseArguments
  // copies what it keeps into strings.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

std::optional<uint64_t> SectorNumber(std::string_view text) {
  // Nineteen digits reach at most 9999999999999999999, below 2^64 - 1 = 18446744073709551615, so
  // the loop needs no overflow test. Anything longer is refused, even a small number padded with
  // zeros.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The ranges and defaults in this text are typed by hand. A change to kGeometryRules, to the
// defaults in Options or to the options ParseArguments accepts has to be repeated here.
std::string UsageText() {
  return "usage: hdsector [--read-only] [--lang en|zh] [--geometry C,H,S] [--drive-c DIR]\n"
         "                [DISK ...]\n"
         "       hdsector --screenshot FILE.png [--keys \"KEY ...\"] [DISK ...]\n"
         "       hdsector --window [DISK ...]\n"
         "       hdsector --undo JOURNAL [--yes] [--force] DISK\n"
         "       hdsector --list [--json] [--quick] DISK ...\n"
         "       hdsector --write-table mbr|gpt SECTOR ... [--yes] DISK\n"
         "       hdsector --rescue [--retries N] DISK IMAGE [MAPFILE]\n"
         "\n"
         "DISK is an image file or a block device (/dev/sdb, /dev/loop0); the first is the\n"
         "disk to work on (BIOS drive 80h), the others follow as 81h, 82h, ... Without a\n"
         "DISK, hdsector-demo.img in the current directory is opened, made when missing.\n"
         "A DISK may also be served over NBD: nbd://HOST[:PORT]/EXPORT or\n"
         "nbd+unix:///EXPORT?socket=PATH.\n"
         "\n"
         "  --read-only        open every disk read-only; writes are refused\n"
         "  --lang en|zh       labels and buttons in English or in Chinese (default zh)\n"
         "  --geometry C,H,S   cylinders (1..2^31-1), heads (1..255) and sectors per track\n"
         "                     (1..63) of the first disk (default 255 heads, 63 sectors)\n"
         "  --drive-c DIR      the directory that drive C: of image file names means\n"
         "                     (default: the current directory)\n"
         "  --journal DIR      keep the undo journal in DIR (default\n"
         "                     $XDG_STATE_HOME/hdsector, or ~/.local/state/hdsector)\n"
         "  --no-journal       write without keeping the old sectors for undo\n"
         "  --journal-limit SIZE  ask before a transfer whose undo takes more than SIZE\n"
         "                     bytes (K, M, G, T suffixes; default 1G)\n"
         "  --undo JOURNAL     list what JOURNAL would put back on DISK and, after a yes,\n"
         "                     write the old sectors back, newest first\n"
         "  --yes              answer yes to --undo's or --write-table's question\n"
         "  --list             search each whole DISK for volumes and tables and print what\n"
         "                     was found; writes nothing\n"
         "  --json             with --list: as JSON, one object a disk\n"
         "  --quick            with --list: only the places volumes start (each MiB, each\n"
         "                     cylinder, the backups), jumping over every volume found\n"
         "  --write-table mbr|gpt SECTOR...  write a partition table holding the volumes\n"
         "                     found at those first sectors, after showing it and a yes\n"
         "  --force            let --undo write to a DISK that is not the one JOURNAL\n"
         "                     was written for\n"
         "  --rescue           copy what can be read of DISK into IMAGE, never stopping at\n"
         "                     a bad area, keeping a GNU ddrescue mapfile (default\n"
         "                     IMAGE.map) that a later run or ddrescue resumes; exit 0 all\n"
         "                     rescued, 1 some sectors bad, 2 refused or failed\n"
         "  --retries N        passes over the bad sectors after scraping (default 0)\n"
         "  --map MAPFILE      read the first DISK, a rescued image, through its rescue map:\n"
         "                     sectors it calls bad or not rescued are unreadable (an\n"
         "                     image's IMAGE.map beside it is read without being asked)\n"
         "  --input-check      show the keys, port 60h and the mouse as the program\n"
         "                     sees them, to check a terminal; Esc leaves\n"
         "  --screenshot FILE.png  run without a terminal, feed the --keys, and write the\n"
         "                     final screen to FILE as a 720x400 PNG picture\n"
         "  --keys \"KEY ...\"   keys for --screenshot: Enter Esc Tab Backspace Space Up\n"
         "                     Down Left Right PgUp PgDn Del EnterDown EnterUp, one\n"
         "                     character typed, Click:ROW,COL Move:ROW,COL Press Release\n"
         "  --window           show the screen in a desktop window instead of the terminal\n"
         "  -h, --help         show this text\n"
         "  --version          show the version\n";
}

}  // namespace cli
