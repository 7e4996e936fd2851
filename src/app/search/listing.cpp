#include "app/search/listing.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace app {

std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string SizeText(uint64_t sectors) {
  if (sectors == 0) return {};
  char out[32];
  const double mb = static_cast<double>(sectors) / 2048;
  if (mb < 1024) {
    std::snprintf(out, sizeof out, "%.1f MB", mb);
  } else {
    std::snprintf(out, sizeof out, "%.2f GB", mb / 1024);
  }
  return out;
}

namespace {

// Pieces appended one after another: GCC 12 at -O3 misreads a chain of + on temporaries
// as an overlapping copy.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out.append(p);
  return out;
}

constexpr size_t kKindWidth = 9;  // "Boot code"

void Add(Listing& out, std::string line, uint64_t sector, int volume = -1) {
  line.erase(line.find_last_not_of(' ') + 1);
  out.lines.push_back(std::move(line));
  out.sectors.push_back(sector);
  out.volumes.push_back(volume);
}

// A volume or table: mark, first sector, kind, exact sectors, size, label and notes.
std::string VolumeLine(const Volume& v, bool marked) {
  const Found& f = v.what;
  std::string notes = f.label;
  const auto note = [&](const std::string& n) { notes += (notes.empty() ? "" : " ") + n; };
  if (f.fromBackup) note("[from backup]");
  if (v.sizeToNext) note("[to next]");
  if (f.kind == VolumeKind::Gpt || (notes.empty() && !IsTable(f.kind))) note(f.uuid);
  return Cat({v.inTable ? "*" : " ", RightAligned(std::to_string(f.first), 11),
              marked ? "+ " : "  ", Fit(std::string(KindName(f.kind)), kKindWidth), " ",
              RightAligned(f.sectors != 0 ? std::to_string(f.sectors) : "", 12), " ",
              RightAligned(SizeText(f.sectors), 9), "  ", notes});
}

// An entry of a table, under its table's line: its first sector, in absolute sectors,
// under the volumes' first sectors, its number where their kind stands; never cut short.
std::string RowLine(const TableRow& r) {
  char type[8];
  std::snprintf(type, sizeof type, "%02Xh", r.type);
  std::string what =
      r.typeName.empty() ? (r.link ? std::string("next EBR") : std::string(type)) : r.typeName;
  if (!r.name.empty()) what = Cat({what, " \"", r.name, "\""});
  // A GPT entry's type name and name need the room its size would take.
  return Cat({" ", RightAligned(std::to_string(r.first), 11), "  ",
              Fit(Cat({" ", std::to_string(r.index), ":"}), kKindWidth), " ",
              RightAligned(std::to_string(r.sectors), 12),
              r.typeName.empty() ? Cat({" ", RightAligned(SizeText(r.sectors), 9)}) : std::string(),
              "  ", what});
}

std::string TableText(const Findings& f) {
  switch (f.table) {
    case TableKind::Mbr:
      return "Table: MBR";
    case TableKind::Gpt:
      return f.tableFromBackup ? "Table: backup GPT" : "Table: GPT";
    case TableKind::None:
      break;
  }
  return "Table: none";
}

}  // namespace

Listing MakeListing(const SearchResult& r, bool showBootCode, const std::vector<bool>& marks) {
  Listing out;
  if (r.signature) {
    const Findings& f = r.findings;
    out.header = Cat({" ", RightAligned("Sector", 11), "  ", Fit("Kind", kKindWidth + 1),
                      RightAligned("Sectors", 12), " ", RightAligned("Size", 9), "  Label"});
    out.table = TableText(f);
    std::vector<uint64_t> code = showBootCode ? f.bootCode : std::vector<uint64_t>{};
    auto nextCode = code.begin();
    for (size_t i = 0; i < f.volumes.size(); ++i) {
      const Volume& v = f.volumes[i];
      for (; nextCode != code.end() && *nextCode < v.what.first; ++nextCode)
        Add(out,
            Cat({" ", RightAligned(std::to_string(*nextCode), 11), "  ",
                 KindName(VolumeKind::BootCode)}),
            *nextCode);
      Add(out, VolumeLine(v, i < marks.size() && marks[i]),
          v.what.kind == VolumeKind::Gpt ? v.what.at : v.what.first, static_cast<int>(i));
      for (const TableRow& row : v.rows) Add(out, RowLine(row), row.first);
    }
    for (; nextCode != code.end(); ++nextCode)
      Add(out,
          Cat({" ", RightAligned(std::to_string(*nextCode), 11), "  ",
               KindName(VolumeKind::BootCode)}),
          *nextCode);
    // Said only where a line carries the mark: without a table it would send a person
    // looking for one.
    if (std::any_of(f.volumes.begin(), f.volumes.end(), [](const Volume& v) { return v.inTable; }))
      out.note = "* in the disk's current table";
  } else {
    out.header = "  Sector      Offset";
    for (const PatternMatch& m : r.matches) {
      char offset[32];
      std::snprintf(offset, sizeof offset, "%u (%03Xh)", m.offset, m.offset);
      std::string line(1, ' ');
      line += RightAligned(std::to_string(m.lba), 11);
      line += "  ";
      line += offset;
      Add(out, line, m.lba);
    }
  }
  return out;
}

std::string Summary(const SearchResult& r) {
  const uint64_t listed = r.signature ? r.findings.volumes.size() : r.matches.size();
  std::string text = std::to_string(listed);
  text += r.signature ? " candidate" : " match";
  if (listed != 1) text += r.signature ? "s" : "es";
  if (r.unlisted > 0) text += " (" + std::to_string(r.unlisted) + " more not listed)";
  if (r.quick) {
    text += " by the quick pass (" + std::to_string(r.sectorsSearched) + " sectors read)";
  } else {
    text += " in " + std::to_string(r.sectorsSearched) + " sectors";
  }
  if (r.stopped) text += ", stopped after sector " + std::to_string(r.stoppedAfter);
  return text;
}

// The sectors with 55h AAh that are none of the known structures: counted, and shown
// among the lines on a key.
std::string BootCodeText(const SearchResult& r, bool shown, bool hint) {
  if (!r.signature || r.findings.bootCode.empty()) return {};
  const size_t n = r.findings.bootCode.size();
  return Cat({std::to_string(n), " other boot sector", n == 1 ? "" : "s",
              !hint   ? ""
              : shown ? " listed, B hides"
                      : ", B lists them"});
}

std::string UnreadableText(const SearchResult& r) {
  if (r.unreadableChunks == 0) return {};
  std::string text = Cat({"Unreadable: ", std::to_string(r.unreadableChunks), " chunk",
                          r.unreadableChunks == 1 ? "" : "s", " at"});
  for (const uint64_t lba : r.unreadableAt) {
    text += ' ';
    text += std::to_string(lba);
  }
  if (r.unreadableChunks > r.unreadableAt.size()) text += " ...";
  return text;
}

}  // namespace app
