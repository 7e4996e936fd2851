// The partition search dialog, its scan and its result list, driven as a person would.

#include "app/search/search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/labels.h"
#include "app/shell/main_menu.h"
#include "disk_fixture.h"
#include "fixture.h"
#include "sparse_disk.h"
#include "storage/disk_fault.h"
#include "txtmode/screen.h"

namespace {

using testing_support::MachineTest;
using testing_support::SparseDisk;

// A sparse disk that notes every read it is asked for.
class ReadLog : public SparseDisk {
 public:
  explicit ReadLog(uint64_t sectors) : SparseDisk(sectors, {0, 0, 0}) {}
  void Sign(uint64_t lba, size_t offset = 510) {
    sectors[lba][offset] = 0x55;
    sectors[lba][offset + 1] = 0xAA;
  }
  std::vector<std::pair<uint64_t, uint32_t>> reads;

 protected:
  void Requested(bool write, uint64_t lba, uint32_t count) override {
    if (!write) reads.emplace_back(lba, count);
  }
};

class SearchTest : public MachineTest {
 protected:
  ReadLog& Disk(uint64_t sectors) {
    auto d = std::make_unique<ReadLog>(sectors);
    ReadLog& ref = *d;
    machine.AttachDisk(std::move(d));
    txtmode::ToolkitInit();
    return ref;
  }
  // Runs the dialog until the script is used up; what it handed back, if it returned.
  std::optional<double> Search(bool* returned = nullptr) {
    std::optional<double> chosen;
    const bool r = Run([&] { chosen = app::PartitionSearch(); });
    if (returned != nullptr) *returned = r;
    return chosen;
  }
  // The script: a click on a cell, then text typed into the field it opened.
  void Enter(int row, int column, const std::string& text) {
    host.Click(row, column).Type(text + "\r");
  }
  void ClickTitle() { host.Click(7, 36); }
  // The start button; over the whole disk for 55h AAh the quick pass's list opens first,
  // and F runs the full scan (a list of any other search takes no F).
  void StartSearch() { host.Click(17, 24).Type("f"); }
  std::string Screen(int row, int column, int length) const { return Text(row, column, length); }
  // The characters the console wrote (the 查找 line and the percentages).
  std::string ConsoleText() const {
    std::string s;
    for (const auto& c : machine.recorder().Calls()) {
      if (c.number == 0x10 && c.in.Ah() == 0x09) s.push_back(static_cast<char>(c.in.Al()));
    }
    return s;
  }
};

// 2^26 sectors of 512 bytes are 32 GB. The default end is the sector count less 16: 67108864 - 16
// = 67108848.
TEST_F(SearchTest, ShortAndFullViewOfA2To26SectorDisk) {
  Disk(uint64_t{1} << 26);
  std::string row8, row9, row10, mbField;
  int mbAttr = 0;
  host.Check([&](pc::Machine&) {
    row8 = Screen(8, 19, 23);
    row9 = Screen(9, 19, 35);
    row10 = Screen(10, 19, 36);
    mbField = Screen(8, 21, 10);
    mbAttr = Attr(8, 22);
  });
  ClickTitle();
  std::string pattern, start, end, count, num, txt;
  int markAttr = 0;
  host.Check([&](pc::Machine&) {
    pattern = Screen(11, 28, 10);
    start = Screen(12, 30, 10);
    end = Screen(13, 32, 10);
    count = Screen(14, 38, 10);
    num = Screen(11, 43, 7);
    txt = Screen(11, 53, 7);
    markAttr = Attr(11, 44);
  });
  host.Click(17, 54);  // leave
  bool returned = false;
  EXPECT_FALSE(Search(&returned).has_value());
  EXPECT_TRUE(returned);
  EXPECT_EQ(Screen(7, 36, 8), std::string(8, ' ')) << "the screen under the window is back";

  EXPECT_EQ(row8, "\xD3\x93 0         MB\xC4\x84\xC5\x85\xCC\x8C\xCE\x8E");
  EXPECT_EQ(mbField, " 0        ");
  EXPECT_EQ(mbAttr, 0x07);
  EXPECT_EQ(row9, "1024MB=1GB  2\xDE\x9E\xDF\x9F=1KB  2048\xDE\x9E\xDF\x9F=1MB");
  EXPECT_EQ(row10, "\xDC\x9C\xDD\x9D 32GB      \xDE\x9E\xDF\x9F\xD8\x98\xD9\x99 6.710886E+07");
  EXPECT_EQ(pattern, "U\xAA        ");
  EXPECT_EQ(start, " 0        ");
  EXPECT_EQ(end, " 67108848 ");
  EXPECT_EQ(count, " 6.710885E");  // 2^26 - 15 in single precision, cut by the field
  EXPECT_EQ(num, "[\x07] Num");
  EXPECT_EQ(txt, "[ ] Txt");
  EXPECT_EQ(markAttr, 0x70);
}

TEST_F(SearchTest, RangeFieldsFollowEachOther) {
  Disk(uint64_t{1} << 26);
  // The steps share one dialog, so each builds on the fields the earlier ones left. Count 32 gives
  // end 31 because the start is 0 again, and the last step gives 31 - 10 + 1 = 22.
  struct Step {
    int row, column;
    std::string typed;
    int checkRow, checkColumn;
    std::string shown;
  } steps[] = {
      {8, 22, "1.5", 12, 30, " 3072     "},     // MB: 1.5 x 2048 sectors
      {8, 22, "0.0001", 12, 30, " 0        "},  // 0.2048 rounds down
      {13, 33, "100", 14, 38, " 101      "},    // end 100: count 101
      {14, 39, "32", 13, 32, " 31       "},     // count 32: end 31
      {12, 31, "10", 14, 38, " 22       "},     // start 10 with end 31
  };
  ClickTitle();
  std::vector<std::string> seen(std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    Enter(s.row, s.column, s.typed);
    // The check runs inside Search, after this loop has ended, so i and s are captured by value.
    // The vector outlives the loop and already has its full size.
    host.Check([&, i, s](pc::Machine&) { seen[i] = Screen(s.checkRow, s.checkColumn, 10); });
  }
  Search();
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(seen[i], steps[i].shown) << i;
}

TEST_F(SearchTest, FullViewFieldsReactOnlyAfterTheTitleClick) {
  Disk(1 << 20);
  std::vector<int> cursorRows;
  // A click that opened a field would move the cursor to that field's row. The last pair is the
  // Txt mark, which must stay blank as well.
  for (const auto& [row, column] : {std::pair{11, 29}, {12, 31}, {13, 33}, {14, 39}, {11, 54}}) {
    host.Click(row, column).Check([&](pc::Machine& m) {
      cursorRows.push_back(m.video().cursor.row);
    });
  }
  bool markStill = false;
  host.Check([&](pc::Machine&) { markStill = Char(11, 54) == ' ' && Char(11, 44) == ' '; });
  ClickTitle();
  // The same click as the second one above, now in the full view: screen row 12 is the machine's
  // row 11.
  host.Click(12, 31).Check([&](pc::Machine& m) { cursorRows.push_back(m.video().cursor.row); });
  host.Type("7\r");
  Search();
  // Before the title click the cursor stays on the focused start button (row 17).
  EXPECT_EQ(cursorRows, (std::vector<int>{16, 16, 16, 16, 16, 11}));
  EXPECT_TRUE(markStill);
}

TEST_F(SearchTest, LeaveOrEndBeforeASearchCloseWithoutReading) {
  // Column 54 is the leave button and 39 the one that ends a search.
  for (const int column : {54, 39}) {
    testing_support::BoundMachine m;
    host::headless::HeadlessHost& h = m.host;
    auto disk = std::make_unique<ReadLog>(4096);
    ReadLog& log = *disk;
    m.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    const std::string before(m.memory().TextPage().begin(), m.memory().TextPage().end());
    h.Click(17, column);
    EXPECT_TRUE(m.Run(app::PartitionSearch)) << column;
    EXPECT_TRUE(log.reads.empty()) << column;
    EXPECT_EQ(std::string(m.memory().TextPage().begin(), m.memory().TextPage().end()), before);
  }
}

TEST_F(SearchTest, PercentagesOfTwoChunksAndTheReadsBehindThem) {
  ReadLog& disk = Disk(uint64_t{1} << 26);
  ClickTitle();
  Enter(13, 33, "31");
  StartSearch();
  bool listShown = false;
  host.Check([&](pc::Machine&) {
    listShown = Screen(3, 37, 8) == std::string(app::labels::kSearchTitle.chinese());
  });
  host.Esc();
  machine.recorder().Start();
  Search();
  EXPECT_TRUE(listShown);
  EXPECT_EQ(ConsoleText(), std::string(app::labels::kSearchingLine.chinese()) + " 0  51 ");
  // The two chunks, then the current table: sector 0, and sector 1 and the last for a GPT.
  EXPECT_EQ(disk.reads, (std::vector<std::pair<uint64_t, uint32_t>>{
                            {0, 16}, {16, 16}, {0, 1}, {1, 1}, {(uint64_t{1} << 26) - 1, 1}}));
}

TEST_F(SearchTest, CandidatesAreSignaturesAtByte510AndOtherPatternsListEveryMatch) {
  ReadLog& disk = Disk(100);
  disk.Sign(2);       // chunk offset 1534: a candidate
  disk.Sign(0, 100);  // a match, but not at the end of a sector
  disk.Sign(99);      // in the last, shortened chunk of the default range
  // A text that runs from the first chunk into the second.
  const std::string seam = "SEAM";
  for (size_t i = 0; i < seam.size(); ++i)
    disk.sectors[15 + (510 + i) / 512][(510 + i) % 512] = seam[i];

  const app::SearchResult sig = app::ScanDisk(app::kSignaturePattern, 0, 84, 100);
  // Signatures of no known structure: counted apart from the volumes.
  EXPECT_TRUE(sig.findings.volumes.empty());
  EXPECT_EQ(sig.findings.bootCode, (std::vector<uint64_t>{2, 99}));
  EXPECT_EQ(sig.matchCount, 2u);  // candidates: the sectors that end in it
  EXPECT_EQ(sig.sectorsSearched, 100u);
  EXPECT_EQ(disk.reads[disk.reads.size() - 4], (std::pair<uint64_t, uint32_t>{96, 4}));

  const app::SearchResult text = app::ScanDisk(seam, 0, 84, 100);
  ASSERT_EQ(text.matches.size(), 1u);
  EXPECT_EQ(text.matches[0].lba, 15u);
  EXPECT_EQ(text.matches[0].offset, 510u);
}

// Against a byte-by-byte reading of the same disk: 55h AAh planted at every offset class
// (510, 511 into the next sector, 0, 509), in the last sector of chunks and of the
// read-ahead windows, among random bytes. The signature's candidates are exactly the
// sectors that end in it; any other pattern finds every occurrence, across every seam.
TEST_F(SearchTest, ScansMatchAByteByByteReading) {
  constexpr uint64_t kSectors = 1500;  // 93 chunks and a short one, several windows
  ReadLog& disk = Disk(kSectors);
  uint32_t x = 22;
  for (uint64_t lba = 0; lba < kSectors; ++lba) {
    for (uint8_t& b : disk.sectors[lba]) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(x >> 16);
    }
  }
  for (const uint64_t lba : {3u, 15u, 255u, 256u, 511u, 700u, 1487u, 1498u}) {
    for (const size_t offset : {510u, 0u, 509u}) disk.Sign(lba, offset);
  }
  for (const uint64_t lba : {15u, 31u, 255u, 1000u, 1498u}) {
    disk.sectors[lba][511] = 0x55;
    disk.sectors[lba + 1][0] = 0xAA;
  }
  std::string bytes;
  for (uint64_t lba = 0; lba < kSectors; ++lba) {
    bytes.append(disk.sectors[lba].begin(), disk.sectors[lba].end());
  }
  for (const std::string& pattern :
       {std::string("\x55\xAA"), std::string("\xAA\x55"), std::string("\x55\xAA\x55")}) {
    SCOPED_TRACE(pattern.size());
    const app::SearchResult r = app::ScanDisk(pattern, 0, kSectors - 16, kSectors);
    std::vector<uint64_t> expected;
    for (size_t at = bytes.find(pattern); at != std::string::npos;
         at = bytes.find(pattern, at + 1)) {
      if (pattern != app::kSignaturePattern) {
        expected.push_back(at);
      } else if (at % 512 == 510) {
        expected.push_back(at / 512);
      }
    }
    std::vector<uint64_t> got;
    if (pattern == app::kSignaturePattern) {
      got = r.findings.bootCode;
      for (const app::Volume& v : r.findings.volumes) got.push_back(v.what.at);
      std::sort(got.begin(), got.end());
    } else {
      for (const app::PatternMatch& m : r.matches) got.push_back(m.lba * 512 + m.offset);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(r.matchCount, expected.size());
  }
}

TEST_F(SearchTest, UnreadableChunksAreCountedNamedAndSkipped) {
  auto inner = std::make_unique<ReadLog>(160);
  for (const uint64_t lba : {8u, 40u, 150u}) inner->Sign(lba);
  storage::FaultPlan plan;
  plan.readErrors = {20, 100, 101};
  machine.AttachDisk(std::make_unique<storage::FaultDisk>(std::move(inner), plan));
  txtmode::ToolkitInit();
  StartSearch();
  host.Type("b");  // the signatures of no known structure, listed
  std::string summary, unreadable, first, second;
  host.Check([&](pc::Machine&) {
    first = Screen(5, 6, 14);
    second = Screen(6, 6, 14);
    summary = Screen(19, 6, 30);
    unreadable = Screen(20, 6, 34);
  });
  Search();
  EXPECT_EQ(first, "           8  ");
  EXPECT_EQ(second, "          40  ");
  EXPECT_EQ(summary, "0 candidates in 160 sectors   ");
  EXPECT_EQ(unreadable, "Unreadable: 2 chunks at 16 96     ");
}

TEST_F(SearchTest, BadPatternOrRangeGivesANotice) {
  // The last field tells whether the disk is expected to be read. A range that reaches past the
  // disk is cut and then searched, while a bad pattern, a start past the end or a reversed range
  // stops before the first read.
  struct Case {
    const char* name;
    std::vector<std::pair<std::pair<int, int>, std::string>> edits;  // field, typed text
    bool txt;
    std::string notice;
    bool reads;
  } cases[] = {
      {"number above 255", {{{11, 29}, "85,300"}}, false, "Not a byte: 300", false},
      {"a word", {{{11, 29}, "boot"}}, false, "Not a byte: boot", false},
      {"empty", {{{11, 29}, ""}}, false, "Empty pattern", false},
      {"start before the disk", {{{12, 31}, "-5"}}, false, "Range cut to the disk", true},
      {"end past the disk", {{{13, 33}, "5000"}}, false, "Range cut to the disk", true},
      {"start past the disk", {{{12, 31}, "4096"}}, false, "Start is past the disk end", false},
      {"end before the start",
       {{{12, 31}, "100"}, {{13, 33}, "50"}},
       false,
       "End is before the start",
       false},
      // A comma is searched for in text: no notice, the disk is read.
      {"text with a comma", {{{11, 29}, "a,b"}}, true, "", true},
  };
  for (const Case& c : cases) {
    testing_support::BoundMachine m;
    host::headless::HeadlessHost& h = m.host;
    auto disk = std::make_unique<ReadLog>(4096);
    ReadLog& log = *disk;
    m.AttachDisk(std::move(disk));
    txtmode::ToolkitInit();
    // The pattern and range fields can be edited only in the full view, so it is opened before the
    // edits.
    h.Click(7, 36);
    if (c.txt) h.Click(11, 54);
    for (const auto& [at, text] : c.edits) h.Click(at.first, at.second).Type(text + "\r");
    h.Click(17, 24);
    std::string notice;
    h.Check([&](pc::Machine&) { notice = m.Text(9, 26, 28); });
    h.Click(11, 38);  // the notice's yes
    m.Run(app::PartitionSearch);
    const std::string shown = notice.substr(0, c.notice.size());
    // With no notice expected the prefix is empty and would match anything, so the comma case
    // rests on the read check alone.
    if (!c.notice.empty()) {
      EXPECT_EQ(shown, c.notice) << c.name;
    }
    EXPECT_EQ(!log.reads.empty(), c.reads) << c.name;
  }
}

TEST_F(SearchTest, ResultListScrollsAndHandsBackTheChosenSector) {
  ReadLog& disk = Disk(2048);
  for (uint64_t k = 0; k < 20; ++k) disk.Sign(100 + 10 * k);
  struct Case {
    const char* name;
    std::function<void(host::headless::HeadlessHost&)> script;
    std::optional<double> chosen;
  } cases[] = {
      {"Enter on the first", [](auto& h) { h.Enter(); }, 100},
      {"Down fifteen times, then Enter",
       [](auto& h) {
         for (int i = 0; i < 15; ++i) h.Extended(80);
         h.Enter();
       },
       250},
      {"End, then Enter", [](auto& h) { h.Extended(79).Enter(); }, 290},
      {"a click on the third line", [](auto& h) { h.Click(7, 30); }, 120},
      {"the down arrow twice, then a click on the first line",
       [](auto& h) { h.Click(17, 75).Click(17, 75).Click(5, 30); }, 120},
      {"the view button after Down", [](auto& h) { h.Extended(80).Click(21, 22); }, 110},
      {"Esc", [](auto& h) { h.Esc(); }, std::nullopt},
      {"leave", [](auto& h) { h.Click(21, 54); }, std::nullopt},
  };
  for (const Case& c : cases) {
    host::headless::HeadlessHost h;
    machine.SetHost(&h);
    h.Click(17, 24).Type("f");  // the full scan after the quick pass
    h.Type("b");                // the signed sectors are boot code of no volume: listed on B
    c.script(h);
    bool returned = false;
    const std::optional<double> chosen = Search(&returned);
    EXPECT_TRUE(returned) << c.name;
    EXPECT_EQ(chosen, c.chosen) << c.name;
  }
  machine.SetHost(&host);
}

TEST_F(SearchTest, NothingFoundIsSaid) {
  Disk(64);
  // A search that finds nothing still opens the list, with a line of text in place of the results
  // and the usual summary.
  StartSearch();
  std::string line, note, summary;
  int barAttribute = 0;
  host.Check([&](pc::Machine&) {
    line = Screen(5, 8, 14);
    note = Screen(18, 6, 46);
    summary = Screen(19, 6, 26);
    barAttribute = Attr(5, 40);
  });
  Search();
  EXPECT_EQ(line, "Nothing found.");
  EXPECT_EQ(note, std::string(46, ' '));  // no mark to explain
  EXPECT_EQ(summary, "0 candidates in 64 sectors");
  EXPECT_EQ(barAttribute, 0x70);  // no highlight bar without a line to choose
}

// A disk that types keys while the scan reads sector 48, as a person's keys land mid-scan.
class TypingDisk : public ReadLog {
 public:
  TypingDisk(pc::Machine& m, uint64_t sectors, std::vector<pc::KeyStroke> keys)
      : ReadLog(sectors), m_(m), keys_(std::move(keys)) {}
  bool typed = false;

 protected:
  void Requested(bool write, uint64_t lba, uint32_t count) override {
    if (!write && lba == 48 && !typed) {
      for (const pc::KeyStroke& k : keys_) m_.PushKey(k);
      typed = !keys_.empty();
    }
    ReadLog::Requested(write, lba, count);
  }

 private:
  pc::Machine& m_;
  std::vector<pc::KeyStroke> keys_;
};

// An Enter typed at the dialog is its own (the focus starts on the start button), and
// one typed while the scan runs (as the disk reads sector 48) is dropped with the dialog:
// neither reaches the result list, which stays open instead of opening the viewer.
TEST_F(SearchTest, AnEnterTypedInTheDialogNeverSkipsTheResultList) {
  for (const bool duringScan : {false, true}) {
    SCOPED_TRACE(duringScan ? "Enter during the scan" : "Enter at the dialog");
    testing_support::BoundMachine m;
    // The signed sector is boot code of no volume: B lists it, and Enter would open it.
    std::vector<pc::KeyStroke> keys;
    if (duringScan) keys = {{'b', 0x30}, {13, 0x1C}};
    auto owned = std::make_unique<TypingDisk>(m, 2048, keys);
    TypingDisk& disk = *owned;
    disk.Sign(100);
    m.AttachDisk(std::move(owned));
    txtmode::ToolkitInit();
    if (duringScan) {
      m.host.Click(17, 24);
    } else {
      m.host.Enter();
    }
    m.host.Type("f");  // the full scan after the quick pass
    if (!duringScan) m.host.Type("b");
    std::string summary;
    m.host.Check([&](pc::Machine&) { summary = m.Text(19, 6, 30); });
    EXPECT_FALSE(m.Run([] { app::PartitionSearch(); }));  // still in the list
    EXPECT_NE(summary.find(" in 2048 sectors"), std::string::npos) << summary;
    EXPECT_EQ(disk.typed, duringScan);
    EXPECT_EQ(m.keyboard().Size(), 0u);
  }
}

TEST_F(SearchTest, MainMenuItemFourOpensTheSearchAndComesBackToTheButton) {
  Disk(1 << 20);
  std::string title, under;
  host.Enter().Extended(80).Extended(80).Extended(80).Enter().Check(
      [&](pc::Machine&) { title = Screen(7, 36, 8); });
  host.Click(17, 54).Check([&](pc::Machine&) { under = Screen(7, 36, 8); });
  EXPECT_FALSE(Run(app::MainMenu));
  EXPECT_EQ(title, std::string(app::labels::kSearchTitle.chinese()));
  EXPECT_EQ(under, std::string(8, ' '));
}

// " 从File ": the pattern is the file's first sector, named the DOS way on drive C:.
TEST_F(SearchTest, FromFileSearchesForTheFilesFirstSector) {
  disk_testing::ScratchDir dir;
  machine.dosDrives().driveC = dir.path().string();
  std::string saved(600, '\0');
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<char>(i * 7 + 1);
  disk_testing::WriteFile(dir.File("BOOT.BIN"), saved);
  disk_testing::WriteFile(dir.File("EMPTY.BIN"), "");
  ReadLog& disk = Disk(256);
  std::copy(saved.begin(), saved.begin() + 512, disk.sectors[77].begin());
  struct Case {
    std::string name;
    std::string notice;
  } cases[] = {
      {"C:\\NONE.BIN", "File not found"},
      {"C:\\EMPTY.BIN", "The file is empty"},
      {"C:\\BOOT.BIN", ""},
  };
  ClickTitle();
  std::vector<std::string> notices;
  for (const Case& c : cases) {
    host.Click(14, 54);                     //  从File
    host.Click(9, 27).Type(c.name + "\r");  // the dialog's field, confirmed with Enter
    if (!c.notice.empty()) {
      host.Check([&](pc::Machine&) { notices.push_back(Screen(9, 26, 28)); });
      host.Click(11, 38);
    }
  }
  std::string field;
  host.Check([&](pc::Machine&) { field = Screen(11, 28, 3); });
  StartSearch();
  std::string first, summary;
  host.Check([&](pc::Machine&) {
    first = Screen(5, 6, 20);
    summary = Screen(19, 6, 24);
  });
  Search();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].substr(0, 14), "File not found");
  EXPECT_EQ(notices[1].substr(0, 17), "The file is empty");
  EXPECT_EQ(field, saved.substr(0, 3));
  EXPECT_EQ(first, "          77  0 (000");
  EXPECT_EQ(summary, "1 match in 256 sectors  ");
}

// " 结束查找 " reacts after each chunk: a press that lands while chunk 48 is read (as a
// person's click would, mid-scan) stops the scan there, and the list says so.
TEST_F(SearchTest, EndButtonStopsARunningScan) {
  class PressingDisk : public ReadLog {
   public:
    explicit PressingDisk(pc::Machine& m) : ReadLog(4096), m_(m) {}

   protected:
    void Requested(bool write, uint64_t lba, uint32_t count) override {
      if (!write && lba == 48) {
        m_.MovePointer((39 - 1) * 8, (17 - 1) * 8);
        m_.SetMouseButton(0, true);
      }
      ReadLog::Requested(write, lba, count);
    }

   private:
    pc::Machine& m_;
  };
  // A still clock: no frame comes between the chunks, however slowly they are read.
  machine.clock().Set([] { return uint64_t{0}; });
  auto d = std::make_unique<PressingDisk>(machine);
  PressingDisk& disk = *d;
  disk.Sign(20);
  disk.Sign(3000);
  machine.AttachDisk(std::move(d));
  txtmode::ToolkitInit();
  StartSearch();
  host.Release();
  host.Type("b");
  std::string summary, first, second;
  host.Check([&](pc::Machine&) {
    first = Screen(5, 6, 14);
    second = Screen(6, 6, 14);
    summary = Screen(19, 6, 45);
  });
  Search();
  // The press (at the read of sector 48) is seen at the next poll: once a frame, and on this
  // machine, whose clock stands still, after 64 chunks. Nothing after them is read but the
  // table's sectors (0, 1 and the last) and the quick pass's probes before (a page at 0 and
  // at 2048, the btrfs place behind each).
  for (const auto& [lba, count] : disk.reads) {
    EXPECT_TRUE(lba == 4095 || lba < 1040u || (count <= 8 && lba >= 2048)) << lba << " " << count;
  }
  EXPECT_EQ(first, "          20  ");
  EXPECT_EQ(second, std::string(14, ' '));
  EXPECT_EQ(summary, "0 candidates in 1040 sectors, stopped after s");
}

// Esc stops a running scan as the end button does, at the next poll (see above).
TEST_F(SearchTest, EscStopsARunningScan) {
  machine.clock().Set([] { return uint64_t{0}; });
  auto d = std::make_unique<TypingDisk>(machine, 4096, std::vector<pc::KeyStroke>{{27, 0x01}});
  TypingDisk& disk = *d;
  disk.Sign(20);
  disk.Sign(3000);
  machine.AttachDisk(std::move(d));
  txtmode::ToolkitInit();
  StartSearch();
  host.Type("b");
  std::string summary;
  host.Check([&](pc::Machine&) { summary = Screen(19, 6, 45); });
  Search();
  EXPECT_TRUE(disk.typed);
  EXPECT_EQ(summary, "0 candidates in 1040 sectors, stopped after s");
}

}  // namespace
