// The command line, opening the disks into the machine, the demo disk, and the program's
// way out when a disk cannot be opened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/disk_info/disklayout.h"
#include "child_process.h"
#include "cli/command_line.h"
#include "cli/demo_disk.h"
#include "cli/disk_opening.h"
#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "program/program.h"

namespace {

using cli::OpenDisks;
using cli::Options;
using cli::ParseCommandLine;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;

using testing_support::Contains;

// Each case names just the options that differ from the defaults. After a bare "--", even
// "--read-only" is a disk name, and so is a lone "-".
TEST(CommandLine, Parses) {
  struct Case {
    std::vector<std::string_view> args;
    Options expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"disk.img"}, {.disks = {"disk.img"}}},
      {{"--read-only", "/dev/sdb", "b.img"}, {.readOnly = true, .disks = {"/dev/sdb", "b.img"}}},
      {{"--geometry", "1024,16,63", "a"},
       {.geometry = storage::DiskGeometry{1024, 16, 63}, .disks = {"a"}}},
      {{"--geometry=2147483647,255,1"}, {.geometry = storage::DiskGeometry{2147483647, 255, 1}}},
      {{"--geometry=1,1,63"}, {.geometry = storage::DiskGeometry{1, 1, 63}}},
      {{"--drive-c", "/srv/c", "a"}, {.driveC = "/srv/c", .disks = {"a"}}},
      {{"--drive-c=c dir"}, {.driveC = "c dir"}},
      {{"--lang", "en", "a"}, {.language = txtmode::Language::kEnglish, .disks = {"a"}}},
      {{"--lang=zh"}, {.language = txtmode::Language::kChinese}},
      {{"--", "--read-only", "-"}, {.disks = {"--read-only", "-"}}},
      {{"--help"}, {.help = true}},
      {{"-h"}, {.help = true}},
      {{"a", "--version"}, {.version = true, .disks = {"a"}}},
      {{"--rescue", "d", "i"}, {.disks = {"d", "i"}, .rescue = true}},
      {{"--retries=3", "--rescue", "d", "i", "m"},
       {.disks = {"d", "i", "m"}, .rescue = true, .retries = 3}},
      {{"--map", "out.img.map", "out.img"}, {.disks = {"out.img"}, .map = "out.img.map"}},
  };
  for (const Case& c : cases) {
    const cli::ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const Options& o = parsed.options;
    // Compared field by field, so that a failure names the option. A field without a line here is
    // not checked by this test, whatever the case expects.
    EXPECT_EQ(o.help, c.expected.help);
    EXPECT_EQ(o.version, c.expected.version);
    EXPECT_EQ(o.readOnly, c.expected.readOnly);
    EXPECT_EQ(o.geometry, c.expected.geometry);
    EXPECT_EQ(o.driveC, c.expected.driveC);
    EXPECT_EQ(o.language, c.expected.language);
    EXPECT_EQ(o.disks, c.expected.disks);
    EXPECT_EQ(o.rescue, c.expected.rescue);
    EXPECT_EQ(o.retries, c.expected.retries);
    EXPECT_EQ(o.map, c.expected.map);
  }
}

// The limits are tried from just outside: 0 and 2147483648 cylinders, 256 heads, 64 sectors, 1001
// retries. The twenty-digit number does not fit 64 bits either, and must be refused rather than
// wrap to a small value.
TEST(CommandLine, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--geometry"}, "--geometry needs a value"},
      {{"--geometry", "1,2"}, "three whole numbers, not '1,2'"},
      {{"--geometry", "1,2,3,4"}, "three whole numbers"},
      {{"--geometry", "0,16,63"}, "cylinders must be a whole number 1..2^31-1, not '0'"},
      {{"--geometry", "2147483648,1,1"}, "cylinders must be a whole number 1..2^31-1"},
      {{"--geometry", "99999999999999999999,1,1"}, "cylinders must be"},
      {{"--geometry", "1,0,63"}, "heads must be a whole number 1..255, not '0'"},
      {{"--geometry", "1,256,63"}, "heads must be a whole number 1..255, not '256'"},
      {{"--geometry", "1,-2,3"}, "heads must be"},
      {{"--geometry", "1,,3"}, "heads must be"},
      {{"--geometry", "1, 2,3"}, "heads must be"},
      {{"--geometry", "1,2,0"}, "sectors per track must be a whole number 1..63, not '0'"},
      {{"--geometry", "1,2,64"}, "sectors per track must be a whole number 1..63, not '64'"},
      {{"--geometry", "1,2,3.5"}, "sectors per track must be"},
      {{"--drive-c"}, "--drive-c needs a value"},
      {{"--drive-c="}, "--drive-c needs a directory"},
      {{"--read-only=yes"}, "--read-only takes no value"},
      {{"--lang"}, "--lang needs a value"},
      {{"--lang", "fr"}, "--lang wants en or zh, not 'fr'"},
      {{"--lang=EN"}, "--lang wants en or zh, not 'EN'"},
      {{"--lang="}, "--lang wants en or zh, not ''"},
      {{"--readonly"}, "unknown option '--readonly'"},
      {{"-r"}, "unknown option '-r'"},
      {{"--yes", "disk.img"}, "--yes goes with --undo"},
      {{"--force", "disk.img"}, "--force goes with --undo"},
      {{"--rescue", "disk.img"}, "--rescue wants DISK IMAGE [MAPFILE]"},
      {{"--rescue", "d", "i", "m", "x"}, "--rescue wants DISK IMAGE [MAPFILE]"},
      {{"--retries=1", "d"}, "--retries goes with --rescue"},
      {{"--map=", "d"}, "--map needs a mapfile"},
      {{"--rescue", "--retries=-1", "d", "i"}, "--retries wants a whole number 0..1000, not '-1'"},
      {{"--rescue", "--retries=1001", "d", "i"}, "--retries wants a whole number 0..1000"},
      {{"--json", "d"}, "--json goes with --list"},
      {{"--list"}, "--list wants at least one DISK"},
      {{"--write-table", "ntfs", "2048", "d"}, "--write-table wants mbr or gpt, not 'ntfs'"},
      {{"--write-table", "mbr", "d"}, "--write-table wants SECTOR... DISK"},
      {{"--write-table", "mbr", "2048", "-1", "d"}, "unknown option '-1'"},
      {{"--write-table", "gpt", "2048", "0x800", "d"}, "wants sector numbers, not '0x800'"},
  };
  for (const Case& c : cases) {
    const cli::ParsedCommandLine parsed = ParseCommandLine(c.args);
    // A part of the message is enough. A command line that is wrongly accepted fails here too, as
    // its error holds none of these texts.
    EXPECT_TRUE(Contains(parsed.error, c.error)) << parsed.error;
  }
}

// The man page and --help name the same options with the same value names, so that what
// a person reads in one works as the other says.
TEST(CommandLine, HelpListsEveryOptionOfTheManPageAsItNamesIt) {
  // Read from the source tree, so the test checks the page as it is written, with its troff
  // escapes.
  std::string page = ReadFile(HDSECTOR_SOURCE_DIR "/doc/hdsector.1");
  // Undoes the page's escapes, \(dq for a quote and \- for a hyphen, since the patterns below and
  // the help text use the plain characters.
  page = std::regex_replace(page, std::regex(R"(\\\(dq)"), "\"");
  page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
  const std::string help = cli::UsageText();
  // Each form of the synopsis has its line in the usage.
  const std::string synopsis = page.substr(0, page.find("\n.SH DESCRIPTION"));
  // Matches the synopsis forms that begin with a long option; the plain form that starts with a
  // disk is passed over.
  const std::regex form(R"(\n\.B hdsector (--[-a-z]+))");
  for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), form);
       it != std::sregex_iterator(); ++it) {
    // The space at the end keeps a longer option with the same beginning from counting as a match.
    EXPECT_TRUE(Contains(help, "hdsector " + std::string((*it)[1]) + " "))
        << "--help's usage lacks " << (*it)[1];
  }
  // Keeps the options section alone, with the newline before its heading. The synopsis had to be
  // taken out first, as page is overwritten here.
  page = page.substr(page.find("\n.SH OPTIONS"));
  // The search starts at 1 because position 0 holds this section's own heading. With no later
  // section the rest of the page is kept.
  page = page.substr(0, page.find("\n.SH ", 1));
  // .B --name, .BI --name " VALUE", .BR -h ", " --help
  const std::regex entry(R"re(\n\.B[IR]? (-[-a-z]+)(?: " ([^\n]*)")?(?: ", " (--[-a-z]+))?)re");
  std::set<std::string> inPage;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), entry);
       it != std::sregex_iterator(); ++it) {
    // A group that took no part in the match gives an empty string: .BR -h ", " --help fills name
    // and second and leaves value empty.
    const std::string name = (*it)[1], value = (*it)[2], second = (*it)[3];
    inPage.insert(name);
    if (!second.empty()) inPage.insert(second);
    if (second.empty()) {
      // With a value, .BI --name " VALUE" must appear in the help as "--name VALUE", so the
      // value's name is compared as well.
      const std::string shown = value.empty() ? name : name + " " + value;
      EXPECT_TRUE(Contains(help, "  " + shown + " ")) << "--help lacks '" << shown << "'";
    } else {
      EXPECT_TRUE(Contains(help, "  " + name + ", " + second + " ")) << name << ", " << second;
    }
  }
  // Guards against a pattern that no longer fits the page: with nothing matched, the loop above
  // would pass without checking anything.
  EXPECT_GT(inPage.size(), 10u);
  // Now the other way round, from the help to the page. Just the long name is captured on the line
  // that also lists -h.
  const std::regex listed(R"(\n  (?:-h, )?(--[-a-z]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), listed);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(inPage.count((*it)[1])) << "the man page lacks " << (*it)[1];
  }
}

// An argument shown back in a refusal cannot speak to the terminal: control characters,
// C1 controls and bytes that are not UTF-8 are written out, the rest stays as typed.
TEST(CommandLine, RefusalsShowArgumentsWithoutControlCharacters) {
  // The C1 case splits its literal after \x9b, because a hex escape takes in every hex digit that
  // follows and would swallow the 31.
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"a\x7f\r\n", "a\\x7f\\x0d\\x0a"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b"
       "31m"},                     // C1 CSI as UTF-8
      {"\xff\xc3", "\\xff\\xc3"},  // not UTF-8, and a cut character
      {"磁盘.img", "磁盘.img"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::ShownText(c.text), c.shown) << c.text;
  // The same rule seen through a real refusal: the escape byte comes back as the four characters
  // \x1b, and the whole message is compared.
  const cli::ParsedCommandLine parsed = ParseCommandLine({"--\x1b[2Jx"});
  EXPECT_EQ(parsed.error, "hdsector: unknown option '--\\x1b[2Jx'");
}

// Options that cannot be done together are refused whichever comes first.
TEST(CommandLine, RefusesOptionsThatDoNotGoTogether) {
  // Values are joined with "=", so each option is one argument and the two can change places.
  const std::vector<std::string_view> pairs[] = {
      {"--no-journal", "--journal=j"}, {"--undo=j", "--screenshot=x.png"},
      {"--undo=j", "--window"},        {"--undo=j", "--no-journal"},
      {"--undo=j", "--read-only"},     {"--screenshot=x.png", "--window"},
      {"--rescue", "--undo=j"},        {"--rescue", "--screenshot=x.png"},
      {"--rescue", "--window"},        {"--list", "--write-table=mbr"},
      {"--list", "--undo=j"},          {"--write-table=gpt", "--rescue"},
      {"--rescue", "--map=m"},
  };
  for (const auto& pair : pairs) {
    for (const bool swapped : {false, true}) {
      // One disk is too few for --rescue, which has a message of its own for that. The clash must
      // therefore be reported ahead of the count of disks.
      std::vector<std::string_view> args = {pair[swapped ? 1 : 0], pair[swapped ? 0 : 1], "d.img"};
      const cli::ParsedCommandLine parsed = ParseCommandLine(args);
      EXPECT_TRUE(Contains(parsed.error, "do not go together")) << args[0] << " " << args[1];
    }
  }
}

// Runs a test in a directory of its own as the current directory.
class OpenDisksTest : public ::testing::Test {
 protected:
  // The old directory is noted before the change. The current directory belongs to the whole
  // process, so tests of this fixture cannot run side by side in threads of one process.
  OpenDisksTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path());
  }
  // Leaves the scratch directory before the members are destroyed.
  ~OpenDisksTest() override { std::filesystem::current_path(previous_); }

  // Declared before machine, so it is destroyed after it: the disks attached to the machine go
  // before the directory that holds their images.
  ScratchDir dir;
  pc::Machine machine;

 private:
  std::filesystem::path previous_;
};

TEST_F(OpenDisksTest, DisksInBiosOrderWithOptions) {
  WriteFile("a.img", SectorsBytes(0, 40));
  WriteFile("b.img", SectorsBytes(0, 8));
  std::filesystem::create_directory("c");
  // Zero heads cannot come from the command line, which wants 1..255; given directly, the geometry
  // is passed on as it is. It covers 9 * 0 * 4 = 0 sectors, so no notice about its size is due.
  const Options options{.readOnly = true,
                        .geometry = storage::DiskGeometry{9, 0, 4},
                        .driveC = "c/../c",
                        .disks = {"a.img", "b.img"}};
  const cli::DiskOpening opened = OpenDisks(options, machine);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_TRUE(opened.notices.empty());
  ASSERT_EQ(machine.DiskCount(), 2u);
  // The count in the machine's memory must agree with the number of attached disks.
  EXPECT_EQ(machine.memory().HardDiskCount(), 2);
  EXPECT_EQ(machine.Disk(0)->SectorCount(), 40u);
  EXPECT_EQ(machine.Disk(0)->Geometry(), (storage::DiskGeometry{9, 0, 4}));
  // The geometry option applies to the first disk; the second gets 255 heads and 63 sectors per
  // track.
  EXPECT_EQ(machine.Disk(1)->Geometry(), (storage::DiskGeometry{0, 255, 63}));
  EXPECT_TRUE(machine.Disk(0)->ReadOnly());
  EXPECT_TRUE(machine.Disk(1)->ReadOnly());
  // The directory is stored as a full path with the ".." resolved.
  EXPECT_EQ(machine.dosDrives().driveC, (dir.path() / "c").string());
  // Once disks are named, no demo disk is made.
  EXPECT_FALSE(std::filesystem::exists(cli::kDemoDiskName));
}

TEST_F(OpenDisksTest, DriveCDefaultsToTheCurrentDirectory) {
  WriteFile("a.img", SectorsBytes(0, 1));
  ASSERT_TRUE(OpenDisks({.disks = {"a.img"}}, machine).ok());
  EXPECT_EQ(machine.dosDrives().driveC, std::filesystem::current_path().string());
  // Without --read-only, an image that may be written opens for writing.
  EXPECT_FALSE(machine.Disk(0)->ReadOnly());
}

// One machine serves all the cases, which works because a failed opening must leave it empty.
TEST_F(OpenDisksTest, ErrorsNameThePathAndTheReasonAndAttachNothing) {
  WriteFile("good.img", SectorsBytes(0, 4));
  // One byte short of a sector, so there is nothing to show.
  WriteFile("empty.img", std::string(511, 'x'));
  std::filesystem::create_directory("dir");
  ::mkfifo("fifo", 0600);
  struct Case {
    Options options;
    std::vector<const char*> parts;
  };
  const Case cases[] = {
      {{.disks = {"good.img", "missing.img"}},
       {"hdsector: missing.img: ", "No such file or directory"}},
      {{.disks = {"dir"}}, {"hdsector: dir: ", "Is a directory"}},
      {{.disks = {"nbds://host/disk"}},
       {"hdsector: nbds://host/disk: no such file, and not a disk address", "nbd+unix://"}},
      {{.disks = {"fifo"}}, {"hdsector: fifo: not an image file or a block device"}},
      {{.disks = {"empty.img"}}, {"hdsector: empty.img: holds no whole 512-byte sector"}},
      {{.driveC = "nowhere", .disks = {"good.img"}},
       {"hdsector: --drive-c nowhere: No such file or directory"}},
      {{.driveC = "good.img", .disks = {"good.img"}}, {"--drive-c good.img: Not a directory"}},
  };
  // The fifo has no writer, and a plain blocking open for reading would wait for one; the refusal
  // has to come without such a wait.
  for (const Case& c : cases) {
    const cli::DiskOpening opened = OpenDisks(c.options, machine);
    for (const char* part : c.parts) EXPECT_TRUE(Contains(opened.error, part)) << opened.error;
    EXPECT_TRUE(opened.notices.empty());
    // Matters most for the first case, where good.img can be opened and missing.img then fails:
    // the good disk must not stay attached.
    EXPECT_EQ(machine.DiskCount(), 0u) << opened.error;
    EXPECT_EQ(machine.memory().HardDiskCount(), 0);
  }
  // A disk that cannot be opened does not lead to the demo disk instead.
  EXPECT_FALSE(std::filesystem::exists(cli::kDemoDiskName));
}

// An image this user may read but not write opens read-only with a read-only device's
// notice; one the user may not read is refused, and the advice is about reading rights,
// never --read-only, which would not help.
TEST_F(OpenDisksTest, ImageReadableButNotWritableOpensReadOnly) {
  // The names are relative to the current directory, which the child inherits. Mode 0755 on it
  // lets the ordinary user look them up there.
  WriteFile("shared.img", SectorsBytes(0, 4));
  WriteFile("secret.img", SectorsBytes(0, 4));
  // As root the files stay root's, readable by others; as a user they lose their write bit.
  ::chmod("shared.img", ::geteuid() == 0 ? 0644 : 0444);
  ::chmod("secret.img", 0);
  ::chmod(".", 0755);
  // As a user who owns none of the files (nobody, when the tests run as root).
  EXPECT_IN_CHILD([]() -> std::string {
    // Giving up root sets the real, effective and saved ids and cannot be taken back, which is why
    // this runs in a child.
    if (std::string why = child_process::BecomeOrdinaryUser(); !why.empty()) return why;
    // Some users may write whatever the mode bits say, and the case cannot be set up for them. A
    // descriptor opened here ends with the child.
    if (::open("shared.img", O_RDWR) >= 0) return "SKIP: this user may write any file";
    pc::Machine m;
    const cli::DiskOpening shared = OpenDisks({.disks = {"shared.img"}}, m);
    // Everything observed goes into one string: error, notices each ended by ";", the mode of the
    // disk, then the second image's error, parted by "|". The expected text starts with "|"
    // because the first error is empty.
    std::string text = shared.error + "|";
    for (const std::string& n : shared.notices) {
      text += n;
      text += ';';
    }
    // The count is tested first, so Disk(0) is not asked for when the opening failed.
    text += m.DiskCount() == 1 && m.Disk(0)->ReadOnly() ? "|read-only" : "|writable";
    pc::Machine other;
    text += '|';
    text += OpenDisks({.disks = {"secret.img"}}, other).error;
    const std::string expected =
        "|hdsector: shared.img is read-only: opened read-only;|read-only|"
        "hdsector: secret.img: Permission denied (reading it needs read permission: run "
        "hdsector with the rights to read it, such as sudo or membership of the disk group)";
    // The mismatch goes back as text: the parent sees what the body returns, while a failed EXPECT
    // in the child would not be counted.
    return child_process::Check(text == expected, "opened: " + text + "\nwanted: " + expected);
  });
}

// A geometry past the end of the disk is the user's to give; it stands, with a notice.
TEST_F(OpenDisksTest, GeometryPastTheEndStandsWithANotice) {
  WriteFile("a.img", SectorsBytes(0, 40));
  struct Case {
    storage::DiskGeometry geometry;
    const char* notice;  // nullptr: none
  };
  // 1 * 5 * 8 is exactly 40 sectors and 2 * 2 * 3 just 12, so neither gives a notice; 1 * 5 * 9 is
  // 45 and does. The last product needs more than 32 bits.
  const Case cases[] = {
      {{1, 5, 8}, nullptr},  // exactly the disk
      {{2, 2, 3}, nullptr},
      {{1, 5, 9}, "hdsector: --geometry 1,5,9 covers 45 sectors, more than the 40 of a.img"},
      {{2147483647, 255, 63},
       "hdsector: --geometry 2147483647,255,63 covers 34499324789055 sectors, more than the "
       "40 of a.img"},
  };
  for (const Case& c : cases) {
    // A new machine for each case, as these openings succeed and attach their disk.
    pc::Machine m;
    const cli::DiskOpening opened = OpenDisks({.geometry = c.geometry, .disks = {"a.img"}}, m);
    ASSERT_TRUE(opened.ok()) << opened.error;
    // The whole list is compared, so an unexpected extra notice fails as well.
    EXPECT_EQ(opened.notices,
              c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
    // The geometry is kept as given, not cut down to the disk.
    EXPECT_EQ(m.Disk(0)->Geometry(), c.geometry);
  }
}

TEST_F(OpenDisksTest, TrailingPartSectorGivesANotice) {
  // Three whole sectors and three bytes, 1539 in all. The disk still opens, and the notice names
  // the bytes left over.
  WriteFile("odd.img", SectorsBytes(0, 3) + "xyz");
  const cli::DiskOpening opened = OpenDisks({.disks = {"odd.img"}}, machine);
  ASSERT_TRUE(opened.ok());
  // An ASSERT, because the next line reads the first notice.
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_TRUE(Contains(opened.notices[0], "hdsector: odd.img: the last 3 bytes"))
      << opened.notices[0];
}

TEST_F(OpenDisksTest, DemoDiskIsMadeOnceAndOpened) {
  // No disks in the options: this is what calls for the demo disk.
  const cli::DiskOpening first = OpenDisks({}, machine);
  ASSERT_TRUE(first.ok()) << first.error;
  ASSERT_EQ(first.notices.size(), 1u);
  EXPECT_TRUE(Contains(first.notices[0], "hdsector-demo.img"));
  ASSERT_EQ(machine.DiskCount(), 1u);
  EXPECT_EQ(machine.Disk(0)->SectorCount(), cli::kDemoDiskSectors);
  std::vector<std::string> names;
  // Lists the whole directory, so that a temporary file left under any name would show.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"hdsector-demo.img"});  // no temporary left

  // Once made, the demo disk is the user's: it is opened as it is, never made again.
  {
    // A pattern put into sector 5, between the table in sector 0 and the first partition at 63, so
    // it harms neither. Had the disk been made again, the pattern would be gone.
    std::string bytes(512, '\x77');
    auto* disk = machine.Disk(0);
    ASSERT_EQ(disk->Write(5, 1, std::span(reinterpret_cast<uint8_t*>(bytes.data()), 512)), 0);
  }
  // A second machine opens the same image while the first still has it attached, and must see what
  // the first wrote.
  pc::Machine again;
  const cli::DiskOpening second = OpenDisks({}, again);
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_TRUE(second.notices.empty());
  // Filled with zeros first, so a read that delivers nothing cannot pass for the pattern.
  std::string sector(512, '\0');
  again.Disk(0)->Read(5, 1, std::span(reinterpret_cast<uint8_t*>(sector.data()), 512));
  EXPECT_EQ(sector, std::string(512, '\x77'));
}

TEST(DemoDisk, LayoutBootSectorsAndFileSystem) {
  ScratchDir dir;
  const std::string path = dir.File("demo.img");
  // An empty string means success; otherwise it is the reason.
  ASSERT_EQ(cli::CreateDemoDisk(path), "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 128 * 1024 * 1024);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The image spans 128
  // MiB but may take up less than 1 MiB.
  EXPECT_LT(st.st_blocks * 512, 1024 * 1024);  // sparse
  EXPECT_EQ(
      st.st_mode & 0777, 0666 & ~[] {
        // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
        // umask of 022 the expected mode is 0644.
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  const std::string image = ReadFile(path);
  // This takes a sector number; the three readers below take a byte offset into the image.
  auto sector = [&](uint64_t lba) { return image.substr(lba * 512, 512); };
  // The cast matters where char is signed: 0xAA would otherwise read as a negative number and
  // spoil the shifts and comparisons.
  auto u8 = [&](uint64_t at) { return static_cast<uint8_t>(image[at]); };
  auto u16 = [&](uint64_t at) { return static_cast<uint32_t>(u8(at) | u8(at + 1) << 8); };
  auto u32 = [&](uint64_t at) { return u16(at) | u16(at + 2) << 16; };

  // The table: entry 0 FAT16 (06h, active), entry 1 Linux (83h), the others empty.
  EXPECT_EQ(u8(446), 0x80);
  EXPECT_EQ(u8(446 + 4), 0x06);
  EXPECT_EQ(u32(446 + 8), cli::kDemoFatStart);
  EXPECT_EQ(u32(446 + 12), cli::kDemoFatSectors);
  EXPECT_EQ(u8(462 + 4), 0x83);
  EXPECT_EQ(u32(462 + 8), cli::kDemoLinuxStart);
  EXPECT_EQ(u32(462 + 12), cli::kDemoLinuxSectors);
  // The third and fourth entries, bytes 478 to 509, up to the signature.
  EXPECT_EQ(image.substr(478, 32), std::string(32, '\0'));
  // The lost partition lies within the disk and after the Linux one, so making it did not
  // overwrite that.
  EXPECT_LE(cli::kDemoLostStart + cli::kDemoLostSectors, cli::kDemoDiskSectors);
  EXPECT_GE(cli::kDemoLostStart, cli::kDemoLinuxStart + cli::kDemoLinuxSectors);

  // Boot sectors with the signature, one of them no longer listed.
  for (const uint64_t lba : {uint64_t{0}, uint64_t{cli::kDemoFatStart},
                             uint64_t{cli::kDemoLinuxStart}, uint64_t{cli::kDemoLostStart}}) {
    EXPECT_EQ(sector(lba).substr(510), "\x55\xAA") << lba;
    EXPECT_TRUE(u8(lba * 512) == 0xEB || u8(lba * 512) == 0xFA) << lba;  // code starts there
  }
  // Counts signatures over the whole disk. Exactly four means that no other sector ends in these
  // two bytes, so a search for them finds the boot sectors just checked and nothing else.
  size_t signed_ = 0;
  for (uint64_t lba = 0; lba < cli::kDemoDiskSectors; ++lba) {
    if (image.compare(lba * 512 + 510, 2, "\x55\xAA") == 0) ++signed_;
  }
  EXPECT_EQ(signed_, 4u);

  // The FAT16 boot sectors describe their partitions.
  for (const auto& [start, sectors] : {std::pair{cli::kDemoFatStart, cli::kDemoFatSectors},
                                       std::pair{cli::kDemoLostStart, cli::kDemoLostSectors}}) {
    const uint64_t b = uint64_t{start} * 512;
    EXPECT_EQ(image.substr(b + 54, 8), "FAT16   ");
    EXPECT_EQ(u16(b + 11), 512);
    EXPECT_EQ(u32(b + 28), start);  // hidden sectors
    // The 16-bit count is used unless it is 0; then the 32-bit field at offset 32 holds the size.
    EXPECT_EQ(u16(b + 19) != 0 ? u16(b + 19) : u32(b + 32), sectors);
    const uint32_t fat = u16(b + 22), reserved = u16(b + 14);
    // Takes off the reserved sectors, both FATs and 32 sectors of root directory. For 128457
    // sectors, one reserved, FATs of 126 and 4 sectors per cluster: (128457 - 1 - 252 - 32) / 4 =
    // 32043.
    const uint32_t clusters = (sectors - reserved - 2 * fat - 32) / u8(b + 13);
    // The cluster count alone decides the FAT width: below 4085 the volume would be read as FAT12,
    // from 65525 on as FAT32, whatever its type text says.
    EXPECT_GE(clusters, 4085u);
    EXPECT_LT(clusters, 65525u);
    // A FAT sector holds 256 entries of two bytes, and the first two entries stand for no cluster.
    // A FAT of 126 sectors has 32256 entries, enough for 32043 clusters and those two.
    EXPECT_GE(fat * 256, clusters + 2);
    // The first entry of each FAT copy; the second copy starts fat sectors after the first.
    EXPECT_EQ(u16(b + reserved * 512), 0xFFF8);
    EXPECT_EQ(u16(b + (reserved + fat) * 512), 0xFFF8);
    const uint64_t root = b + (reserved + 2 * fat) * 512;
    // The second 32-byte entry of the root directory. Names are stored as 8 + 3 characters padded
    // with spaces, without the dot.
    EXPECT_EQ(image.substr(root + 32, 11), "README  TXT");
    const uint32_t size = u32(root + 32 + 28);
    // The data area begins after the 32 sectors of root directory. The first zero byte from there
    // must come right at the file's recorded size, which holds while the text is in the first
    // cluster and contains no zero itself.
    EXPECT_EQ(image.find('\0', root + 32 * 512), root + 32 * 512 + size);
  }
}

TEST(DemoDisk, FailureLeavesNothingBehind) {
  ScratchDir dir;
  // The parent directory does not exist, so the file cannot be made, and the path to it must not
  // be made either.
  EXPECT_NE(cli::CreateDemoDisk(dir.File("no/such/dir/demo.img")), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A file already there is kept as it is.
  const std::string path = dir.File("demo.img");
  WriteFile(path, "mine");
  // A file that is already there counts as success, not as an error, and its four bytes are kept.
  EXPECT_EQ(cli::CreateDemoDisk(path), "");
  EXPECT_EQ(ReadFile(path), "mine");
  // One entry in the directory: the file itself, with no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(OpenDisksTest, LayoutReaderSeesTheDemoDisk) {
  ASSERT_TRUE(OpenDisks({}, machine).ok());
  // ReadDiskLayout is given no machine as an argument. The binding is made once the disk is
  // attached and lives to the end of the test, over both reads.
  program::Run bind(machine);
  app::DiskLayoutTable table;
  ASSERT_TRUE(app::ReadDiskLayout(table, app::kGeometryMode));
  EXPECT_EQ(table.geometry.heads, 255);
  // Whole cylinders: 262144 / (255 * 63) is 16 and a part. The total below still counts the
  // sectors past the sixteenth cylinder.
  EXPECT_EQ(table.geometry.cylinders, 16);
  EXPECT_EQ(table.geometry.totalSectors, 262144);
  // The same table is filled again, this time in the mode that reads the partition entries.
  ASSERT_TRUE(app::ReadDiskLayout(table, app::kPartitionMode));
  const app::LayoutEntry& first = table.entries[0];
  EXPECT_EQ(first.boot, 0x80);
  EXPECT_EQ(first.type, 0x06);
  EXPECT_EQ(first.firstSector, 63);
  // With 63 sectors per track, sector 63 is the first one of head 1.
  EXPECT_EQ(first.startHead, 1);  // start head 1, sector 1, cylinder 0
  EXPECT_EQ(first.startSector, 1);
  // Cylinder 7 covers sectors 112455 to 128519 at 16065 sectors per cylinder, so the partition
  // ends within that range.
  EXPECT_EQ(first.endCylinder, 7);
  EXPECT_EQ(table.entries[1].type, 0x83);
  // The cast does not round: sector numbers on this disk stay below 262144, and a float holds
  // whole numbers exactly up to 2^24.
  EXPECT_EQ(table.entries[1].firstSector, static_cast<float>(cli::kDemoLinuxStart));
  EXPECT_EQ(table.entries[1].sectorCount, static_cast<float>(cli::kDemoLinuxSectors));
}

// The program itself, on a terminal (it refuses to run without one): a disk that cannot
// be opened ends it before the screen starts, nothing written to the terminal.
child_process::Ended RunProgram(const std::vector<std::string>& args, const std::string& cwd) {
  child_process::Launch launch;
  launch.argv = {HDSECTOR_BINARY};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.directory = cwd;
  // Sets the terminal type so that the result does not depend on where the tests run; other
  // variables are inherited.
  launch.environment = {"TERM=xterm-256color"};
  // Input and output share one terminal, while standard error keeps its default, a pipe. So out
  // holds what reached the screen and err holds the messages.
  launch.in = child_process::Launch::In::Terminal;
  launch.out = child_process::Launch::Out::Terminal;
  // Uses the default limit of 60 seconds. A program that hangs is killed by a signal, so exited is
  // false and the checks below fail.
  return child_process::Run(launch);
}

TEST(Program, UnopenableDiskEndsWithPathReasonAndFailure) {
  ScratchDir dir;
  const child_process::Ended missing = RunProgram({"--read-only", "gone.img"}, dir.path().string());
  EXPECT_TRUE(missing.exited);
  // Status 1 stands for a disk that could not be opened; a command line that cannot be used gives
  // 2, as below.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  // The exact text can be compared because standard error is a pipe; a terminal would turn the
  // newline into a carriage return and a newline.
  EXPECT_EQ(missing.err, "hdsector: gone.img: No such file or directory\n");
  // The failed start left no file behind, not even a demo disk.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const child_process::Ended badOption = RunProgram({"--geometry", "x"}, dir.path().string());
  EXPECT_TRUE(badOption.exited);
  EXPECT_EQ(badOption.status, 2);
  EXPECT_TRUE(Contains(badOption.err, "--geometry")) << badOption.err;
  EXPECT_EQ(badOption.out, "");

  for (const char* help : {"--help", "-h"}) {
    const child_process::Ended shown = RunProgram({help}, dir.path().string());
    EXPECT_TRUE(shown.exited);
    EXPECT_EQ(shown.status, 0);
    // The help goes to standard output, which is the terminal here, and ends with success although
    // no disk was named.
    EXPECT_TRUE(
        Contains(shown.out, "[--read-only] [--lang en|zh] [--geometry C,H,S] [--drive-c DIR]"));
  }

  // A directory is neither an image nor a device; it is named as such.
  std::filesystem::create_directory(dir.File("sub"));
  const child_process::Ended directory = RunProgram({"sub"}, dir.path().string());
  EXPECT_TRUE(directory.exited);
  EXPECT_EQ(directory.status, 1);
  EXPECT_TRUE(Contains(directory.err, "hdsector: sub: Is a directory")) << directory.err;
  EXPECT_EQ(directory.out, "");
}

}  // namespace
