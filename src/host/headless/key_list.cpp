/*
 * Turns a key list into steps queued on a headless script. The text is split at spaces, and each
 * word is tried as a named key, then as an Enter or button step, a single character, and last a
 * pointer step with its cell. Parsing stops at the first word that fits none.
 */
#include "host/headless/key_list.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "pc/devices/memory.h"

namespace host::headless {

namespace {

struct NamedKey {
  std::string_view name;
  pc::KeyStroke stroke;
};

constexpr NamedKey kKeys[] = {
    {"Enter", {13, pc::kScanEnter}},
    {"Esc", {27, pc::kScanEsc}},
    {"Tab", {9, 0x0F}},
    {"Backspace", {8, pc::kScanBackspace}},
    {"Space", {' ', 0x39}},
    {"Up", {0, pc::kScanUp}},
    {"Down", {0, pc::kScanDown}},
    {"Left", {0, pc::kScanLeft}},
    {"Right", {0, pc::kScanRight}},
    {"PgUp", {0, pc::kScanPgUp}},
    {"PgDn", {0, pc::kScanPgDn}},
    {"Del", {0, pc::kScanDel}},
    {"Home", {0, 71}},
    {"End", {0, 79}},
    {"ShiftTab", {0, 0x0F}},
    {"F1", {0, 59}},
    {"F2", {0, 60}},
    {"F3", {0, 61}},
    {"F4", {0, 62}},
    {"F5", {0, 63}},
    {"F6", {0, 64}},
    {"F7", {0, 65}},
    {"F8", {0, 66}},
    {"F9", {0, 67}},
    {"F10", {0, 68}},
    {"ShiftF5", {0, 88}},
    {"CtrlF5", {0, 98}},
};

// Reads "ROW,COL" strictly: "3,10" gives {3, 10}, while "3", "3,", "0,5" and "3,10x" give nothing.
std::optional<std::pair<int, int>> Cell(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  int row = 0;
  int column = 0;
  const auto [rowEnd, rowError] = std::from_chars(text.data(), text.data() + comma, row);
  const auto [colEnd, colError] =
      std::from_chars(text.data() + comma + 1, text.data() + text.size(), column);
  // from_chars stops without an error at the first character that does not fit, so the end
  // pointers are compared too; otherwise "3x,10" would pass as row 3.
  if (rowError != std::errc() || colError != std::errc() || rowEnd != text.data() + comma ||
      colEnd != text.data() + text.size() || row < 1 || row > pc::kTextRows || column < 1 ||
      column > pc::kTextColumns) {
    return std::nullopt;
  }
  return std::pair{row, column};
}

bool AddWord(HeadlessHost& host, std::string_view word) {
  for (const NamedKey& k : kKeys) {
    if (word == k.name) {
      host.Key(k.stroke);
      return true;
    }
  }
  if (word == "EnterDown") {
    host.KeyDown({13, pc::kScanEnter});
  } else if (word == "EnterUp") {
    host.KeyUp({13, pc::kScanEnter});
  } else if (word == "Press") {
    host.Press();
  } else if (word == "Release") {
    // Bytes outside printable ASCII fail this test whether char is signed or not, and end up
    // refused.
    host.Release();
  } else if (word.size() == 1 && word[0] > ' ' && word[0] < 0x7F) {
    host.Type(word);
  } else if (word.starts_with("Click:") || word.starts_with("Move:")) {
    const bool click = word[0] == 'C';
    const auto cell = Cell(word.substr(click ? 6 : 5));
    if (!cell) return false;
    if (click) {
      host.Click(cell->first, cell->second);
    } else {
      host.MoveTo(cell->first, cell->second);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string AddKeyList(HeadlessHost& host, std::string_view keys) {
  size_t at = 0;
  while (at < keys.size()) {
    if (keys[at] == ' ') {
      ++at;
      continue;
    }
    // After the last space find gives npos, which min turns into the end of the text.
    const size_t end = std::min(keys.find(' ', at), keys.size());
    const std::string_view word = keys.substr(at, end - at);
    // Words before the refused one stay queued on the host. A word is never empty here, so an
    // empty result can only mean success.
    if (!AddWord(host, word)) return std::string(word);
    at = end;
  }
  return {};
}

}  // namespace host::headless
