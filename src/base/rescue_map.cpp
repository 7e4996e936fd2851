/*
 * Tracks the state of a disk's sectors as runs and turns that record into mapfile text and back.
 * Runs are keyed by first sector, end before the sector in end, and cover 0 to total without gaps;
 * after a change, neighbours of equal state are joined. Set keeps this by splitting at both edges,
 * replacing what lies between and merging again, while sectors_ holds the matching count for each
 * state. ParseMapfile builds its map through Set and checks the text's blocks for the same gapless
 * cover.
 */
#include "base/rescue_map.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "base/disk_status.h"

namespace base {

namespace {

constexpr std::string_view kStates = "?*/-+";

bool IsState(char c) {
  return c != '\0' && kStates.find(c) != std::string_view::npos;
}

// A mapfile number: hexadecimal after 0x, else decimal (ddrescue writes hexadecimal).
std::optional<uint64_t> Number(std::string_view text) {
  int base = 10;
  // A bare 0x is too short for this branch and is refused below for its leading zero, while a lone
  // 0 reads as decimal zero.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.size() > 1 && text[0] == '0') {
    return std::nullopt;  // octal to ddrescue; no map of ours holds one
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The digits must reach the end of the text: 12k stops early and is refused, as is a number
  // beyond 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The words are views into line, so they last only as long as the text behind it. Counting the
// carriage return as a blank lets files with CRLF line ends parse.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

// A disk of 0 sectors gets no run at all, so runs_ is empty only then.
RescueMap::RescueMap(uint64_t total) : total_(total) {
  if (total > 0) runs_.emplace(0, Run{total, SectorState::NonTried});
  sectors_[Index(SectorState::NonTried)] = total;
}

// A state's value is its mapfile character, and the place of that character in kStates is the slot
// of its counter.
size_t RescueMap::Index(SectorState s) {
  return kStates.find(static_cast<char>(s));
}

// Makes lba the start of a run: 0..100 split at 40 becomes 0..40 and 40..100, both in the old
// state. The counters stay right, but equal neighbours now touch until Set replaces or merges
// them. The disk's end needs no split.
void RescueMap::SplitAt(uint64_t lba) {
  if (lba >= total_) return;
  auto it = runs_.upper_bound(lba);
  --it;
  if (it->first == lba) return;
  const Run tail = it->second;
  it->second.end = lba;
  runs_.emplace_hint(std::next(it), lba, tail);
}

void RescueMap::MergeAround(uint64_t lba) {
  auto it = runs_.find(lba);
  if (it == runs_.end()) return;
  if (it != runs_.begin()) {
    auto before = std::prev(it);
    if (before->second.state == it->second.state) {
      before->second.end = it->second.end;
      runs_.erase(it);
      // The earlier run survives and takes over the end, so the check of the following run must go
      // on from it.
      it = before;
    }
  }
  auto after = std::next(it);
  if (after != runs_.end() && after->second.state == it->second.state) {
    it->second.end = after->second.end;
    runs_.erase(after);
  }
}

void RescueMap::Set(uint64_t first, uint64_t count, SectorState state) {
  if (first >= total_ || count == 0) return;
  // Clamping count before adding keeps the sum from wrapping: with 100 sectors, first 90 and count
  // 50 give end 100.
  const uint64_t end = first + std::min(count, total_ - first);
  SplitAt(first);
  SplitAt(end);
  // After the two splits no run crosses first or end, so whole runs can be taken off their
  // counters and erased.
  auto it = runs_.find(first);
  while (it != runs_.end() && it->first < end) {
    sectors_[Index(it->second.state)] -= it->second.end - it->first;
    it = runs_.erase(it);
  }
  runs_.emplace(first, Run{end, state});
  sectors_[Index(state)] += end - first;
  MergeAround(first);
  if (end < total_) {
    // The run after may now start where a run of its own state ends.
    auto next = runs_.upper_bound(first);
    if (next != runs_.end()) MergeAround(next->first);
  }
}

// The run holding lba is the last one that starts at or before it. This needs a map of at least
// one sector.
SectorState RescueMap::At(uint64_t lba) const {
  auto it = runs_.upper_bound(lba);
  return std::prev(it)->second.state;
}

std::optional<SectorRun> RescueMap::NextRun(SectorState state, uint64_t lba) const {
  if (lba >= total_) return std::nullopt;
  auto it = std::prev(runs_.upper_bound(lba));
  for (; it != runs_.end(); ++it) {
    if (it->second.state != state) continue;
    // The first run looked at may begin before lba, so its front is cut off: run 10..20 asked from
    // 15 gives first 15, count 5.
    const uint64_t from = std::max(it->first, lba);
    return SectorRun{from, it->second.end - from, state};
  }
  return std::nullopt;
}

uint64_t RescueMap::Runs(SectorState state) const {
  uint64_t n = 0;
  for (const auto& entry : runs_) n += entry.second.state == state ? 1 : 0;
  return n;
}

std::string MapfileText(const RescueMap& map, std::string_view header) {
  std::string text = "# Mapfile. Created by hdsector\n";
  // Goes in as it stands, so the header must bring its own # marks and line ends for ParseMapfile
  // to skip it.
  text += header;
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(map.position * kSectorBytes) + "     " + static_cast<char>(map.phase) +
          "               " + std::to_string(map.pass) + "\n";
  text += "#      pos        size  status\n";
  map.ForEachRun([&](const SectorRun& run) {
    text += Hex(run.first * kSectorBytes) + "  " + Hex(run.count * kSectorBytes) + "  " +
            static_cast<char>(run.state) + "\n";
  });
  return text;
}

// Takes one status line, then block lines, skipping blank and # lines. On a refusal error says why
// and no map is returned; on success error is left untouched.
std::optional<RescueMap> ParseMapfile(std::string_view text, uint64_t total, std::string& error) {
  RescueMap map(total);
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return map;  // a new map
  bool statusSeen = false;
  uint64_t end = 0;  // bytes covered so far
  int lineNumber = 0;
  const auto bad = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++lineNumber;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    if (!statusSeen) {
      // current_pos current_status [current_pass]
      const std::optional<uint64_t> pos = Number(words[0]);
      if (words.size() < 2 || words.size() > 3 || !pos || words[1].size() != 1 ||
          !IsState(words[1][0])) {
        return bad("not a mapfile's status line");
      }
      // The pass may be left out and then counts as 1.
      std::optional<uint64_t> pass = words.size() == 3 ? Number(words[2]) : uint64_t{1};
      if (!pass || *pass < 1 || *pass > 1000) return bad("not a mapfile's status line");
      map.phase = static_cast<RescuePhase>(words[1][0]);
      map.pass = static_cast<int>(*pass);
      // A position inside a sector goes down to that sector's start, so byte 1000 gives sector 1;
      // one past the disk becomes total.
      map.position = std::min(*pos / kSectorBytes, total);
      statusSeen = true;
      continue;
    }
    const std::optional<uint64_t> pos = words.size() == 3 ? Number(words[0]) : std::nullopt;
    const std::optional<uint64_t> size = words.size() == 3 ? Number(words[1]) : std::nullopt;
    if (!pos || !size || words[2].size() != 1 || !IsState(words[2][0])) {
      return bad("not a mapfile's block line");
    }
    // Starting from 0, this refuses both gaps and overlaps, so no sector is given a state twice.
    if (*pos != end) return bad("blocks do not follow each other");
    if (*size == 0 || *pos % kSectorBytes != 0 || *size % kSectorBytes != 0) {
      return bad("block not in whole 512-byte sectors");
    }
    // Here pos equals end, which earlier rounds kept within the disk, so the subtraction cannot go
    // below zero; adding pos and size instead could wrap.
    if (*size > total * kSectorBytes - *pos) {
      return bad("the map is of a larger disk than this one (" +
                 std::to_string(total * kSectorBytes) + " bytes)");
    }
    // Adjoining blocks of the same state are merged by Set, so the map may hold fewer runs than
    // the text has lines.
    map.Set(*pos / kSectorBytes, *size / kSectorBytes, static_cast<SectorState>(words[2][0]));
    end = *pos + *size;
  }
  if (!statusSeen) {
    error = "no status line: not a mapfile";
    return std::nullopt;
  }
  // Larger maps were refused above, so this catches text that stops short, such as a status line
  // without blocks for a disk that has sectors.
  if (end != total * kSectorBytes) {
    error = "the map covers " + std::to_string(end) + " bytes; this disk has " +
            std::to_string(total * kSectorBytes);
    return std::nullopt;
  }
  return map;
}

}  // namespace base
