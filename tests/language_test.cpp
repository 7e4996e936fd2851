// The screens in English: each one taken in both languages after the same keys, on the
// demo disk. English shows no Chinese character, and only the cells of Chinese labels
// change: the layout and every colour stay where they are.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "fixture.h"
#include "host/headless/key_list.h"
#include "sparse_disk.h"
#include "txthz/glyphs.h"
#include "txtmode/labels.h"

namespace {

using testing_support::BoundMachine;
using txtmode::Language;

constexpr int kRows = 25, kColumns = 80;

struct Cell {
  uint8_t character;
  uint8_t attribute;
};
using Screen = std::array<std::array<Cell, kColumns>, kRows>;

// The screen the program shows once the keys are used up; the disk is the demo disk.
Screen ScreenAfter(const std::string& keys, Language language, const std::string& driveC,
                   const std::function<void(Language)>& program = app::ProgramMain) {
  BoundMachine m;
  auto disk = std::make_unique<testing_support::SparseDisk>(cli::kDemoDiskSectors,
                                                            storage::DiskGeometry{16, 255, 63});
  for (const cli::DemoSector& s : cli::DemoDiskSectors()) disk->sectors[s.lba] = s.bytes;
  m.Attach(std::move(disk));
  m.dosDrives().driveC = driveC;
  EXPECT_EQ(host::headless::AddKeyList(m.host, keys), "");
  EXPECT_FALSE(m.Run([&] { program(language); })) << "the program ended";
  Screen s;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) s[r][c] = {m.Char(r + 1, c + 1), m.Attr(r + 1, c + 1)};
  }
  return s;
}

// Where a cell and the next hold the codes of a character of the glyph table, in either
// block: a shadow over a label changes the block its cells select, not its cells.
bool IsGlyphPair(const Cell& left, const Cell& right) {
  for (const txthz::GlyphEntry& e : txthz::GlyphTable()) {
    if (e.leftCode == left.character && e.rightCode == right.character) return true;
  }
  return false;
}

// The cells of a row that Chinese labels take: each run of non-blank cells that holds a
// glyph pair, with the blank on either side that shares its attribute (a button's margin).
std::array<bool, kColumns> LabelCells(const std::array<Cell, kColumns>& row) {
  std::array<bool, kColumns> glyph{};
  for (int c = 0; c + 1 < kColumns; ++c) {
    if (IsGlyphPair(row[c], row[c + 1])) glyph[c] = glyph[c + 1] = true;
  }
  std::array<bool, kColumns> label{};
  for (int start = 0; start < kColumns;) {
    if (row[start].character == ' ' && !glyph[start]) {
      ++start;
      continue;
    }
    int end = start;
    bool holdsGlyph = false;
    while (end < kColumns && (row[end].character != ' ' || glyph[end])) holdsGlyph |= glyph[end++];
    if (holdsGlyph) {
      for (int c = start; c < end; ++c) label[c] = true;
      if (start > 0 && row[start - 1].attribute == row[start].attribute) label[start - 1] = true;
      if (end < kColumns && row[end].attribute == row[end - 1].attribute) label[end] = true;
    }
    start = end;
  }
  return label;
}

std::string RowText(const std::array<Cell, kColumns>& row) {
  std::string s;
  for (const Cell& c : row) s.push_back(static_cast<char>(c.character));
  return s;
}

struct ScreenCase {
  const char* name;
  const char* keys;
};
// Every screen, message and help window that shows a label, reached as a person does.
constexpr ScreenCase kScreens[] = {
    {"start", ""},
    {"menu", "Enter"},
    {"disk information", "Enter Enter"},
    {"sector number dialog", "Enter Down Enter"},
    {"viewer", "Enter Down Enter 1 Enter"},
    {"viewer in CHS", "Enter Down Enter 1 Enter Click:18,74"},
    {"viewer's save question", "Enter Down Enter 1 Enter Click:22,74"},
    {"viewer's menu", "Enter Down Enter 1 Enter Click:25,3"},
    {"save dialog", "Enter Down Down Enter"},
    {"save dialog, copy", "Enter Down Down Enter Click:6,20"},
    {"save dialog, restore", "Enter Down Down Enter Click:7,20"},
    {"save dialog, done", "Enter Down Down Enter Click:6,20 Click:16,29"},
    {"search", "Enter Down Down Down Enter"},
    {"search, full view", "Enter Down Down Down Enter Click:7,37"},
    {"search results", "Enter Down Down Down Enter Click:17,26"},
    {"start screen's help", "F1"},
    {"menu's help", "Enter F1"},
    {"disk information's help", "Enter Enter F1"},
    {"sector number dialog's help", "Enter Down Enter F1"},
    {"viewer's help", "Enter Down Enter 1 Enter F1"},
    {"save question's help", "Enter Down Enter 1 Enter F2 F1"},
    {"save dialog's help", "Enter Down Down Enter F1"},
    {"search's help", "Enter Down Down Down Enter F1"},
    {"result list's help", "Enter Down Down Down Enter Click:17,26 F1"},
};

// What differs between the two languages' screens lies in the cells of Chinese labels,
// and English shows no Chinese character.
void ExpectOnlyLabelsDiffer(const Screen& zh, const Screen& en) {
  bool chineseShown = false;
  for (int r = 0; r < kRows; ++r) {
    const std::array<bool, kColumns> label = LabelCells(zh[r]);
    for (int c = 0; c < kColumns; ++c) {
      chineseShown |= c + 1 < kColumns && IsGlyphPair(zh[r][c], zh[r][c + 1]);
      EXPECT_FALSE(c + 1 < kColumns && IsGlyphPair(en[r][c], en[r][c + 1]))
          << "a Chinese character at row " << r + 1 << ", column " << c + 1 << ": "
          << RowText(en[r]);
      EXPECT_EQ(en[r][c].attribute, zh[r][c].attribute) << "row " << r + 1 << ", column " << c + 1;
      if (en[r][c].character != zh[r][c].character) {
        EXPECT_TRUE(label[c]) << "outside the Chinese label's cells at row " << r + 1 << ", column "
                              << c + 1 << ":\n"
                              << RowText(zh[r]) << "\n"
                              << RowText(en[r]);
      }
    }
  }
  EXPECT_TRUE(chineseShown) << "a screen without a label proves nothing";
}

TEST(EnglishScreens, ShowNoChineseAndChangeOnlyTheCellsOfChineseLabels) {
  disk_testing::ScratchDir dir;
  for (const ScreenCase& sc : kScreens) {
    SCOPED_TRACE(sc.name);
    ExpectOnlyLabelsDiffer(ScreenAfter(sc.keys, Language::kChinese, dir.path().string()),
                           ScreenAfter(sc.keys, Language::kEnglish, dir.path().string()));
  }
}

// The rescue screen at its end, each language rescuing into a directory of its own.
TEST(EnglishScreens, TheRescueScreenToo) {
  disk_testing::ScratchDir zhDir, enDir;
  const auto rescue = [](Language language) {
    app::RescueProgram({.image = "C:\\rescued.img", .map = "C:\\rescued.map"}, language);
  };
  ExpectOnlyLabelsDiffer(ScreenAfter("", Language::kChinese, zhDir.path().string(), rescue),
                         ScreenAfter("", Language::kEnglish, enDir.path().string(), rescue));
}

}  // namespace
