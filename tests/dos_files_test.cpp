// The DOS file services (INT 21h) on real host files: names, positions past 4 GiB, the
// error codes of real file-system errors, write gathering and the stderr handle.

#include "pc/dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "child_process.h"
#include "disk_fixture.h"
#include "program/dos_memory.h"
#include "storage/disk_image.h"

namespace {

using child_process::BecomeOrdinaryUser;
using child_process::Check;
using child_process::MountTmpfs;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::WriteFile;
namespace dos_error = pc::dos_error;

// DOS names are mapped to host paths, and INT 21h is then called as a program would, registers in
// and registers out, against real files in a scratch directory that serves as drive C:. The
// fixture's helpers place names and data in one block of conventional memory, raise the interrupt
// and hand back the registers; the results are checked again through the host's own calls. Written
// bytes may wait in memory, so a test commits or closes a handle before it looks at the file from
// outside. Mounts, limits and user changes happen in a child process.
TEST(DosNames, MapToDriveCOrStayAsTyped) {
  struct Case {
    const char* driveC;
    const char* name;
    const char* path;
    uint16_t error;
  };
  const Case cases[] = {
      {"/data/c", "C:\\Hdboot.dat", "/data/c/Hdboot.dat", 0},
      {"/data/c", "c:\\dir\\sub\\x.img", "/data/c/dir/sub/x.img", 0},
      {"/data/c/", "C:Hdboot.dat", "/data/c/Hdboot.dat", 0},
      {"/data/c", "C:/dir/x", "/data/c/dir/x", 0},
      {"/data/c", "C:\\", "/data/c", 0},
      {"/data/c", "C:", "/data/c", 0},
      {"/data/c", "\\dir\\x", "/data/c/dir/x", 0},
      {"/", "C:\\x", "/x", 0},
      {"/data/c", "C:\\a b\\$(rm -rf ~);x", "/data/c/a b/$(rm -rf ~);x", 0},
      {"/data/c", "D:\\x", "", dos_error::kInvalidDrive},
      {"/data/c", "a:x", "", dos_error::kInvalidDrive},
      {"/data/c", "/tmp/x.img", "/tmp/x.img", 0},
      {"/data/c", "rel/x.img", "rel/x.img", 0},
      {"/data/c", "dir\\x", "dir\\x", 0},
      {"/data/c", "", "", 0},
  };
  for (const Case& c : cases) {
    const pc::MappedName m = pc::MapDosName({.driveC = c.driveC}, c.name);
    EXPECT_EQ(m.error, c.error) << c.name;
    EXPECT_EQ(m.hostPath, c.path) << c.name;
  }
}

// A program's view of the file services: registers in, registers out.
class DosFilesTest : public disk_testing::DiskTest {
 protected:
  // Runs after the members are built, so the scratch directory already exists.
  DosFilesTest() { machine.dosDrives().driveC = dir.path().string(); }

  struct Reply {
    pc::RegisterArray r;
    // AX holds an error code only when carry is set; otherwise it is a result such as a handle or
    // a byte count, and the error is 0.
    uint16_t error() const { return r.Carry() ? r.ax : 0; }
  };

  // The registers are taken by value, so a caller can build them in place. Carry is cleared first,
  // so that a set flag in the reply comes from this call.
  Reply Call(uint16_t ax, pc::RegisterArray r = {}) {
    r.ax = ax;
    r.SetCarry(false);
    machine.Interrupt(0x21, r);
    return {r};
  }
  // Splits the position into paragraphs and a remainder: 0x10000 becomes segment + 0x1000, offset
  // 0. The offset stays below 16, which leaves nearly a full 64 KiB within the segment. Nothing
  // checks the end of the block; the caller has to stay inside it.
  pc::FarPointer Put(const std::string& bytes, size_t at = 0) {
    std::copy(bytes.begin(), bytes.end(), block.bytes().begin() + static_cast<ptrdiff_t>(at));
    return {static_cast<uint16_t>(block.at().segment + (at >> 4)), static_cast<uint16_t>(at & 15)};
  }
  Reply NameCall(uint16_t ax, const std::string& name, uint16_t cx = 0) {
    // DOS expects the name at DS:DX and ends it at a zero byte, which has to be added explicitly
    // because Put copies only the string's own bytes.
    const pc::FarPointer at = Put(name + '\0', kNameAt);
    return Call(ax, {.cx = cx, .dx = at.offset, .ds = at.segment});
  }
  Reply Create(const std::string& name) { return NameCall(0x3C00, name); }
  // The access mode goes in the low bits of AL: 0 reads, 1 writes, 2 does both. 3 is passed on
  // unchanged, for the test of a bad mode.
  Reply Open(const std::string& name, uint8_t access) {
    return NameCall(static_cast<uint16_t>(0x3D00 | access), name);
  }
  Reply HandleCall(uint16_t ax, uint16_t handle) { return Call(ax, {.bx = handle}); }
  Reply Close(uint16_t h) { return HandleCall(0x3E00, h); }
  // Pushes the handle's gathered bytes out to the file without closing it.
  Reply Commit(uint16_t h) { return HandleCall(0x6800, h); }
  // CX is 16 bits wide, so one call carries at most 65535 bytes, which is also why the data cannot
  // reach the names at 0x10000. An empty string is a real request: it sets the file's length.
  Reply Write(uint16_t h, const std::string& bytes) {
    const pc::FarPointer at = Put(bytes);
    return Call(
        0x4000,
        {.bx = h, .cx = static_cast<uint16_t>(bytes.size()), .dx = at.offset, .ds = at.segment});
  }
  // The bytes read, or the error as "error N".
  std::string Read(uint16_t h, uint16_t n) {
    // Reads into the start of the block, the same place Write takes its data from, so the contents
    // last only until the next call of either.
    const Reply rep = Call(0x3F00, {.bx = h, .cx = n, .dx = 0, .ds = block.at().segment});
    if (rep.error() != 0) return "error " + std::to_string(rep.error());
    auto bytes = block.bytes();
    // AX is the count actually read, which is less than n at the end of the file.
    return {bytes.begin(), bytes.begin() + rep.r.ax};
  }
  // The origin is 0 for the start, 1 for the current position and 2 for the end. The 32-bit offset
  // is split into CX, high, and DX, low; a negative one is passed as its two's complement.
  Reply Seek(uint16_t h, uint8_t origin, uint32_t offset) {
    return Call(
        static_cast<uint16_t>(0x4200 | origin),
        {.bx = h, .cx = static_cast<uint16_t>(offset >> 16), .dx = static_cast<uint16_t>(offset)});
  }
  // DX is widened before the shift, so the high word is not lost or pushed into a sign bit.
  static uint64_t DxAx(const Reply& rep) { return (uint64_t{rep.r.dx} << 16) | rep.r.ax; }
  // The wide seek: SI:DI:CX:DX in, SI:DI:DX:AX out.
  Reply WideSeek(uint16_t h, uint8_t origin, int64_t offset) {
    // The conversion keeps the two's complement bits: -3 goes out as FFFF, FFFF, FFFF, FFFD in SI,
    // DI, CX, DX.
    const auto v = static_cast<uint64_t>(offset);
    return Call(static_cast<uint16_t>(0x4280 | origin), {.bx = h,
                                                         .cx = static_cast<uint16_t>(v >> 16),
                                                         .dx = static_cast<uint16_t>(v),
                                                         .si = static_cast<uint16_t>(v >> 48),
                                                         .di = static_cast<uint16_t>(v >> 32)});
  }
  static uint64_t Wide(const Reply& rep) {
    return (uint64_t{rep.r.si} << 48) | (uint64_t{rep.r.di} << 32) | DxAx(rep);
  }
  // Both names must be in memory at once, so the second lies 0x1000 bytes after the first. That
  // leaves 4096 bytes for each before the block ends at 0x12000.
  Reply Rename(const std::string& from, const std::string& to) {
    const pc::FarPointer a = Put(from + '\0', kNameAt);
    const pc::FarPointer b = Put(to + '\0', kNameAt + 0x1000);
    return Call(0x5600, {.dx = a.offset, .di = b.offset, .ds = a.segment, .es = b.segment});
  }
  // The size as the host sees it, without bytes still gathered in a handle. A missing file gives
  // all ones, which cannot be mistaken for an empty file's 0.
  uint64_t FileSize(const std::string& name) {
    struct stat st {};
    return ::stat(dir.File(name).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : ~0ull;
  }

  static constexpr size_t kNameAt = 0x10000;  // past the data, inside the block
  ScratchDir dir;
  program::DosBlock block{0x12000};
};

TEST_F(DosFilesTest, DriveCNamesReachTheDriveDirectoryAndOtherDrivesFail) {
  std::filesystem::create_directory(dir.path() / "sub");
  Reply h = Create("C:\\sub\\Hdboot.dat");
  ASSERT_EQ(h.error(), 0);
  // Handles 0 to 4 are the standard devices of a DOS program, so the first file gets 5 or more.
  EXPECT_GE(h.r.ax, 5);
  EXPECT_EQ(Write(h.r.ax, "sector").r.ax, 6);
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  EXPECT_EQ(ReadFile(dir.File("sub/Hdboot.dat")), "sector");

  // A host path as typed reaches the same file.
  h = Open(dir.File("sub/Hdboot.dat"), 0);
  ASSERT_EQ(h.error(), 0);
  EXPECT_EQ(Read(h.r.ax, 100), "sector");
  EXPECT_EQ(Close(h.r.ax).error(), 0);

  EXPECT_EQ(Create("D:\\Hdboot.dat").error(), dos_error::kInvalidDrive);
  EXPECT_EQ(Open("D:\\Hdboot.dat", 2).error(), dos_error::kInvalidDrive);
}

TEST_F(DosFilesTest, OpenNeverShortensCreateEmpties) {
  const std::string old = disk_testing::SectorsBytes(0, 8);
  WriteFile(dir.File("image.dat"), old);
  Reply h = Open("C:\\image.dat", 2);
  ASSERT_EQ(h.error(), 0);
  const std::string sector(512, 'S');
  EXPECT_EQ(Write(h.r.ax, sector).r.ax, 512);
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  // Opening for writing keeps the old contents: only the first 512 of the 4096 bytes change.
  EXPECT_EQ(ReadFile(dir.File("image.dat")), sector + old.substr(512));

  // A write of nothing sets the length to the position, as in DOS.
  h = Open("C:\\image.dat", 1);
  ASSERT_EQ(Seek(h.r.ax, 0, 1000).error(), 0);
  EXPECT_EQ(Write(h.r.ax, "").r.ax, 0);
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  // 512 new bytes and 488 old ones make the 1000 at which the empty write cut the file.
  EXPECT_EQ(ReadFile(dir.File("image.dat")), sector + old.substr(512, 488));

  // Open creates nothing; create empties an existing file, as DOS does.
  EXPECT_EQ(Open("C:\\missing.dat", 2).error(), dos_error::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.dat")));
  h = Create("C:\\image.dat");
  ASSERT_EQ(h.error(), 0);
  // Checked while the handle is still open: create empties the file at once, not at close.
  EXPECT_EQ(FileSize("image.dat"), 0u);
  EXPECT_EQ(Close(h.r.ax).error(), 0);
}

TEST_F(DosFilesTest, PositionsPastFourGibibytesOnASparseFile) {
  const Reply h = Create("C:\\big.img");
  ASSERT_EQ(h.error(), 0);
  const uint16_t f = h.r.ax;
  constexpr uint64_t k4G = uint64_t{1} << 32;

  // 42h reaches the last 32-bit position; two bytes from there straddle 4 GiB, no wrap.
  ASSERT_EQ(Seek(f, 0, 0xFFFFFFFFu).error(), 0);
  EXPECT_EQ(Write(f, "ab").r.ax, 2);
  // 5 * 4 GiB / 4 is 5 GiB, so this position needs the third word of the offset, the one in DI.
  const Reply wide = WideSeek(f, 0, 5 * k4G / 4 + 3);
  ASSERT_EQ(wide.error(), 0);
  EXPECT_EQ(Wide(wide), 5 * k4G / 4 + 3);
  EXPECT_EQ(Write(f, "xyz").r.ax, 3);
  // The commit has to come before the size check, since the host sees only what has been written
  // out.
  ASSERT_EQ(Commit(f).error(), 0);
  EXPECT_EQ(FileSize("big.img"), 5 * k4G / 4 + 6);

  // The length through the wide seek; through 42h it would wrap, so it fails and the
  // position stays where it was.
  EXPECT_EQ(Wide(WideSeek(f, 2, 0)), 5 * k4G / 4 + 6);
  // 5 GiB + 6 does not fit in DX:AX and would wrap to 1 GiB + 6, a position that looks valid.
  EXPECT_EQ(Seek(f, 2, 0).error(), dos_error::kSeekError);
  EXPECT_EQ(Wide(WideSeek(f, 1, 0)), 5 * k4G / 4 + 6);
  EXPECT_EQ(Wide(WideSeek(f, 1, -3)), 5 * k4G / 4 + 3);
  // Ten bytes are asked for, but only three remain before the end of the file.
  EXPECT_EQ(Read(f, 10), "xyz");
  ASSERT_EQ(WideSeek(f, 0, k4G - 1).error(), 0);
  EXPECT_EQ(Read(f, 2), "ab");
  EXPECT_EQ(Read(f, 0), "");

  // Before the start: refused, position kept. A relative 42h offset is signed.
  EXPECT_EQ(WideSeek(f, 0, -1).error(), dos_error::kSeekError);
  // The last successful read began at 4 GiB - 1 and took two bytes, hence 4 GiB + 1.
  EXPECT_EQ(Wide(WideSeek(f, 1, 0)), k4G + 1);
  ASSERT_EQ(Seek(f, 0, 10).error(), 0);
  EXPECT_EQ(DxAx(Seek(f, 1, static_cast<uint32_t>(-2))), 8u);
  // From position 8 this would lead to -12.
  EXPECT_EQ(Seek(f, 1, static_cast<uint32_t>(-20)).error(), dos_error::kSeekError);
  EXPECT_EQ(DxAx(Seek(f, 1, 0)), 8u);
  EXPECT_EQ(Close(f).error(), 0);

  // The bytes are where they were meant to be, seen by the host.
  const int fd = ::open(dir.File("big.img").c_str(), O_RDONLY);
  char got[4] = {};
  // The third byte comes from the hole after "ab" and reads as zero, which ends the string for the
  // comparison.
  EXPECT_EQ(::pread(fd, got, 3, static_cast<off_t>(k4G - 1)), 3);
  EXPECT_STREQ(got, "ab");
  EXPECT_EQ(::pread(fd, got, 3, static_cast<off_t>(5 * k4G / 4 + 3)), 3);
  EXPECT_STREQ(got, "xyz");
  ::close(fd);
}

TEST_F(DosFilesTest, RealErrorsGiveTheirCodes) {
  std::filesystem::create_directory(dir.path() / "folder");
  WriteFile(dir.File("file.dat"), "data");
  // Nobody reads this FIFO, and a blocking open for writing would wait for a reader without end.
  // The case for it below expects an error at once.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Stays open through all the cases, so it also occupies one of the handles counted at the end.
  const Reply readOnly = Open("C:\\file.dat", 0);
  ASSERT_EQ(readOnly.error(), 0);
  struct Case {
    const char* what;
    std::function<Reply()> call;
    uint16_t error;
  };
  // Each call sits in a lambda so that it runs in the loop, next to its own check. The buffer case
  // starts at FFFF:FFF0 and asks for 20h bytes, which runs past the end of the segment.
  const Case cases[] = {
      {"open in a missing directory", [&] { return Open("C:\\nodir\\x.dat", 2); },
       dos_error::kPathNotFound},
      {"create in a missing directory", [&] { return Create("C:\\nodir\\x.dat"); },
       dos_error::kPathNotFound},
      {"a file used as a directory", [&] { return Create("C:\\file.dat\\x.dat"); },
       dos_error::kPathNotFound},
      {"open a missing file", [&] { return Open("C:\\none.dat", 0); }, dos_error::kFileNotFound},
      {"open a directory", [&] { return Open("C:\\folder", 0); }, dos_error::kIsDirectory},
      {"create over a directory", [&] { return Create("C:\\folder"); }, dos_error::kIsDirectory},
      {"open drive C: itself", [&] { return Open("C:\\", 2); }, dos_error::kIsDirectory},
      {"bad access mode", [&] { return Open("C:\\file.dat", 3); }, dos_error::kInvalidAccess},
      {"write a read-only handle", [&] { return Write(readOnly.r.ax, "x"); },
       dos_error::kAccessDenied},
      {"read a handle never opened", [&] { return Call(0x3F00, {.bx = 9, .cx = 1}); },
       dos_error::kInvalidHandle},
      {"close a handle never opened", [&] { return Close(19); }, dos_error::kInvalidHandle},
      {"buffer past memory",
       [&] { return Call(0x3F00, {.bx = readOnly.r.ax, .cx = 0x20, .dx = 0xFFF0, .ds = 0xFFFF}); },
       dos_error::kInvalidBlock},
      {"delete a missing file", [&] { return NameCall(0x4100, "C:\\none.dat"); },
       dos_error::kFileNotFound},
      {"rename a missing file", [&] { return Rename("C:\\none.dat", "C:\\other.dat"); },
       dos_error::kFileNotFound},
      {"rename over a directory", [&] { return Rename("C:\\file.dat", "C:\\folder"); },
       dos_error::kIsDirectory},
      {"write to a FIFO nobody reads", [&] { return Open("C:\\fifo", 1); },
       dos_error::kAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call().error(), c.error) << c.what;
  // None of the refused creates, writes and renames touched the file.
  EXPECT_EQ(ReadFile(dir.File("file.dat")), "data");

  // 59h repeats the last error with its class and the host's errno.
  Open("C:\\nodir\\x.dat", 0);
  // Function 59h succeeds itself, with carry clear, and returns the earlier error in AX as a
  // value. That is why AX is compared apart from error().
  const Reply ext = Call(0x5900);
  EXPECT_EQ(ext.error(), 0);
  EXPECT_EQ(ext.r.ax, dos_error::kPathNotFound);
  EXPECT_EQ(ext.r.Bh(), 0x08);  // not found
  EXPECT_EQ(ext.r.dx, ENOENT);

  // Handles run out as with FILES=20, and come back on close.
  std::vector<uint16_t> handles;
  // Opens until the first failure. The assignment inside the condition keeps the failing reply out
  // of the list.
  for (Reply h; (h = Open("C:\\file.dat", 0)).error() == 0;) handles.push_back(h.r.ax);
  EXPECT_EQ(Open("C:\\file.dat", 0).error(), dos_error::kTooManyOpenFiles);
  EXPECT_EQ(handles.size(), 14u);  // 5..19, one of them readOnly's
  // Create must look for a free handle before it empties the file; in the other order a failed
  // call would destroy the data.
  EXPECT_EQ(Create("C:\\file.dat").error(), dos_error::kTooManyOpenFiles);
  EXPECT_EQ(ReadFile(dir.File("file.dat")), "data");  // not emptied for nothing
  for (uint16_t h : handles) EXPECT_EQ(Close(h).error(), 0);
}

TEST_F(DosFilesTest, RenameReplacesAnExistingFile) {
  WriteFile(dir.File("Hdboot.dat"), std::string(4096, 'o'));
  // The order for replacing a file without a moment in which it is incomplete: write a temporary
  // one, commit, close, then rename it over the old name.
  const Reply h = Create("C:\\Hdboot.tmp");
  ASSERT_EQ(h.error(), 0);
  EXPECT_EQ(Write(h.r.ax, "new").r.ax, 3);
  EXPECT_EQ(Commit(h.r.ax).error(), 0);
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  EXPECT_EQ(Rename("C:\\Hdboot.tmp", "C:\\Hdboot.dat").error(), 0);
  EXPECT_EQ(ReadFile(dir.File("Hdboot.dat")), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.File("Hdboot.tmp")));
  EXPECT_EQ(NameCall(0x4100, "C:\\Hdboot.dat").error(), 0);
  // Neither the old file nor the temporary name is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The kernel's EIO for a read of /proc/self/mem past the end of a mapping: the bytes
// before it come, then the error. A short count would look like the end of the file.
TEST_F(DosFilesTest, AReadTheHostFailsPartWayFailsWhole) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Three pages with a hole in the middle that nothing else is mapped into.
  auto* area = static_cast<uint8_t*>(
      ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(::munmap(area + page, page), 0);
  // 1024 bytes before the hole, so a read of 4096 gets a quarter of its data before the host
  // fails.
  const auto at = reinterpret_cast<uint64_t>(area) + page - 1024;
  const Reply h = Open("/proc/self/mem", 0);
  if (h.error() != 0) GTEST_SKIP() << "no /proc/self/mem here";
  struct Case {
    const char* what;
    uint64_t before;  // bytes read just before, so that the read continues them
  } cases[] = {{"a read on its own", 0}, {"a read through the read-ahead block", 16}};
  for (const Case& k : cases) {
    // In the second case 16 bytes are read first, ending exactly at the target. The next read then
    // continues them and takes the read-ahead path.
    ASSERT_EQ(WideSeek(h.r.ax, 0, static_cast<int64_t>(at - k.before)).error(), 0);
    if (k.before > 0) {
      EXPECT_EQ(Read(h.r.ax, static_cast<uint16_t>(k.before)).size(), k.before);
    }
    EXPECT_EQ(Read(h.r.ax, 4096), "error " + std::to_string(dos_error::kGeneralFailure)) << k.what;
    EXPECT_EQ(Call(0x5900).r.dx, EIO) << k.what;
    // The position stays at the start of the failed read; the 1024 good bytes are not counted as
    // read.
    EXPECT_EQ(Wide(WideSeek(h.r.ax, 1, 0)), at) << k.what;
  }
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  ::munmap(area, page);
  ::munmap(area + 2 * page, page);
}

// 60h: the host path at the end of a name's links, which a file written beside its
// target must use.
TEST_F(DosFilesTest, TrueNameFollowsLinksAtTheEnd) {
  std::filesystem::create_directory(dir.path() / "real");
  WriteFile(dir.File("real/image.dat"), "image");
  // The link's text is relative to the directory the link lies in, not to the working directory.
  // The absolute link after it leads to this one, which makes a chain of two.
  std::filesystem::create_symlink("real/image.dat", dir.path() / "rel.lnk");
  std::filesystem::create_symlink(dir.File("rel.lnk"), dir.path() / "abs.lnk");
  // The target does not exist, yet its path is still the right answer: a file saved through the
  // link belongs there.
  std::filesystem::create_symlink("real/none.dat", dir.path() / "dangling.lnk");
  std::filesystem::create_symlink("loop.lnk", dir.path() / "loop.lnk");
  const std::string c = dir.path().string();
  struct Case {
    std::string name;
    // One case is a byte short on purpose: "/real/image.dat" adds 15 characters to the directory,
    // and the ending zero needs one more.
    uint16_t room;  // the buffer's bytes
    std::string trueName;
    uint16_t error;
  } cases[] = {
      {"C:\\real\\image.dat", 256, c + "/real/image.dat", 0},
      {"C:\\rel.lnk", 256, c + "/real/image.dat", 0},
      {"C:\\abs.lnk", 256, c + "/real/image.dat", 0},
      {"C:\\dangling.lnk", 256, c + "/real/none.dat", 0},
      {"C:\\missing.dat", 256, c + "/missing.dat", 0},
      {"rel.lnk", 256, "rel.lnk", 0},  // not in the working directory: as typed
      {"C:\\loop.lnk", 256, "", dos_error::kPathNotFound},
      {"C:\\rel.lnk", static_cast<uint16_t>(c.size() + 15), "", dos_error::kPathNotFound},
      {"D:\\x", 256, "", dos_error::kInvalidDrive},
  };
  for (const Case& k : cases) {
    const pc::FarPointer name = Put(k.name + '\0', kNameAt);
    // Filling the buffer with 'x' means the zero that ends the name has to come from the service.
    const pc::FarPointer out = Put(std::string(k.room, 'x'), kNameAt + 0x1000);
    const Reply rep = Call(
        0x6000,
        {.cx = k.room, .si = name.offset, .di = out.offset, .ds = name.segment, .es = out.segment});
    EXPECT_EQ(rep.error(), k.error) << k.name;
    // After an error the buffer's contents are not looked at.
    if (k.error != 0) continue;
    const auto bytes = block.bytes().subspan(kNameAt + 0x1000, k.room);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), k.trueName) << k.name;
  }
}

// 5Bh: a file made new for this user alone while it is written, never anything that is
// there already; the rename that puts it in place gives it the mode it would have had.
TEST_F(DosFilesTest, CreateNewMakesOnlyNewFilesPrivateUntilRenamed) {
  WriteFile(dir.File("there.dat"), "kept");
  std::filesystem::create_symlink(dir.File("there.dat"), dir.path() / "file.lnk");
  std::filesystem::create_symlink(dir.File("none.dat"), dir.path() / "dangling.lnk");
  for (const char* taken : {"there.dat", "file.lnk", "dangling.lnk"}) {
    EXPECT_EQ(NameCall(0x5B00, std::string("C:\\") + taken).error(), dos_error::kFileExists)
        << taken;
  }
  EXPECT_EQ(ReadFile(dir.File("there.dat")), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.dat")));

  const mode_t mask = ::umask(022);
  ::umask(mask);
  WriteFile(dir.File("old.dat"), "old");
  ::chmod(dir.File("old.dat").c_str(), 0640);
  struct Case {
    std::string to;
    uint16_t attributes;
    mode_t mode;  // after the rename
  } cases[] = {
      {"C:\\new.dat", 0, 0666 & ~mask},
      {"C:\\readonly.dat", 1, 0444 & ~mask},
      {"C:\\old.dat", 0, 0640},  // a file of ours replaced keeps its bits
  };
  for (const Case& k : cases) {
    const Reply h = NameCall(0x5B00, "C:\\new.$$$", k.attributes);
    ASSERT_EQ(h.error(), 0) << k.to;
    EXPECT_EQ(Write(h.r.ax, "image").error(), 0);
    EXPECT_EQ(Close(h.r.ax).error(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("new.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << k.to;
    EXPECT_EQ(Rename("C:\\new.$$$", k.to).error(), 0) << k.to;
    const std::string path = pc::MapDosName(machine.dosDrives(), k.to).hostPath;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, k.mode) << k.to;
    EXPECT_EQ(ReadFile(path), "image");
  }
}

// A link of another user is not followed, and 60h names it and its owner; one of the
// directory's owner is (the owner could have put anything there).
TEST_F(DosFilesTest, LinksOfOtherUsersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links to another user";
  constexpr uid_t kOther = 65534;
  WriteFile(dir.File("image.dat"), "image");
  std::filesystem::create_directory(dir.path() / "theirs");
  ASSERT_EQ(::chown(dir.File("theirs").c_str(), kOther, kOther), 0);
  const auto link = [&](const std::string& target, const std::string& name, uid_t owner) {
    std::filesystem::create_symlink(target, dir.path() / name);
    ASSERT_EQ(::lchown(dir.File(name).c_str(), owner, owner), 0);
  };
  link("image.dat", "root.lnk", 0);
  link("image.dat", "other.lnk", kOther);
  link("other.lnk", "chain.lnk", 0);
  link("../image.dat", "theirs/own.lnk", kOther);
  const std::string c = dir.path().string();
  struct Case {
    std::string name;
    uint16_t error;
    std::string reply;  // the true name, or the link and its owner
  } cases[] = {
      {"C:\\root.lnk", 0, c + "/image.dat"},
      {"C:\\theirs\\own.lnk", 0, c + "/theirs/../image.dat"},
      {"C:\\other.lnk", dos_error::kUntrustedLink, c + "/other.lnk" + '\0' + "nobody"},
      {"C:\\chain.lnk", dos_error::kUntrustedLink, c + "/other.lnk" + '\0' + "nobody"},
  };
  for (const Case& k : cases) {
    const pc::FarPointer name = Put(k.name + '\0', kNameAt);
    const pc::FarPointer out = Put(std::string(256, 'x'), kNameAt + 0x1000);
    const Reply rep = Call(
        0x6000,
        {.cx = 256, .si = name.offset, .di = out.offset, .ds = name.segment, .es = out.segment});
    EXPECT_EQ(rep.error(), k.error) << k.name;
    EXPECT_EQ(MemoryAt(out, k.reply.size() + 1), k.reply + '\0') << k.name;
    // Opened and made the same way.
    EXPECT_EQ(Open(k.name, 0).error(), k.error) << k.name;
    EXPECT_EQ(Create(k.name).error(), k.error) << k.name;
  }
  EXPECT_EQ(ReadFile(dir.File("image.dat")), "");  // emptied by 3Ch through the trusted ones
}

TEST_F(DosFilesTest, WritesAreGatheredIntoLargeBlocks) {
  const Reply h = Create("C:\\image.dat");
  ASSERT_EQ(h.error(), 0);
  std::string all;
  for (int chunk = 0; chunk < 130; ++chunk) {
    // 16 sectors are 8192 bytes, so 128 chunks make exactly 1 MiB, and the 130 of this loop leave
    // two over.
    const std::string bytes = disk_testing::SectorsBytes(16 * chunk, 16);
    // A chunked writer's pattern: seek to each chunk's offset, then write it.
    ASSERT_EQ(Seek(h.r.ax, 0, static_cast<uint32_t>(all.size())).error(), 0);
    ASSERT_EQ(Write(h.r.ax, bytes).r.ax, 8192);
    all += bytes;
    // Nothing reaches the file until a whole block is gathered.
    EXPECT_EQ(FileSize("image.dat"), all.size() < pc::DosFiles::kGatherBytes ? 0 : (1u << 20))
        << chunk;
  }
  // The length counts what is gathered but not yet written.
  EXPECT_EQ(DxAx(Seek(h.r.ax, 2, 0)), all.size());
  EXPECT_EQ(Commit(h.r.ax).error(), 0);
  EXPECT_EQ(FileSize("image.dat"), all.size());
  EXPECT_EQ(Close(h.r.ax).error(), 0);
  EXPECT_EQ(ReadFile(dir.File("image.dat")), all);
}

TEST_F(DosFilesTest, AHandleSeesItsOwnGatheredWritesAndReadsAhead) {
  WriteFile(dir.File("image.dat"), std::string(64 << 10, '.'));
  const Reply h = Open("C:\\image.dat", 2);
  ASSERT_EQ(h.error(), 0);
  const uint16_t f = h.r.ax;
  EXPECT_EQ(Write(f, "0123456789").r.ax, 10);
  ASSERT_EQ(Seek(f, 0, 4).error(), 0);
  EXPECT_EQ(Write(f, "ab").r.ax, 2);
  ASSERT_EQ(Seek(f, 0, 2).error(), 0);
  // "ab" at position 4 turns the digits into 0123ab6789; six bytes from position 2 are 23ab67. The
  // overlap is resolved whether or not anything has reached the file.
  EXPECT_EQ(Read(f, 6), "23ab67");

  // Read ahead: a read where the last one ended reads a large block, and the reads after
  // it come from that block, not the file. (A read elsewhere goes on its own.)
  ASSERT_EQ(Seek(f, 0, 8192).error(), 0);
  EXPECT_EQ(Read(f, 4), "....");
  // Starts at 8196, where the read before it ended, and so brings in the large block.
  EXPECT_EQ(Read(f, 4), "....");
  const int other = ::open(dir.File("image.dat").c_str(), O_WRONLY);
  const std::string changed(32 << 10, '#');
  // Changed through a separate host descriptor, about which the DOS handle learns nothing. The 32
  // KiB cover position 8200, so dots in the next read can only come from memory.
  ASSERT_EQ(::pwrite(other, changed.data(), changed.size(), 0), ssize_t(changed.size()));
  ::close(other);
  EXPECT_EQ(Read(f, 4), "....");

  // A write drops what was read ahead: the file is read afresh.
  EXPECT_EQ(Write(f, "W").r.ax, 1);
  // The write went to position 8204, so these are the bytes at 8205 to 8207, now as the host
  // changed them.
  EXPECT_EQ(Read(f, 3), "###");
  EXPECT_EQ(Close(f).error(), 0);
}

TEST_F(DosFilesTest, StderrIsKeptForAfterTheScreen) {
  EXPECT_EQ(Write(2, "copy stopped: sectors 0..8191\n").r.ax, 30);
  EXPECT_EQ(Write(2, "second line\n").r.ax, 12);
  EXPECT_EQ(machine.dosFiles().StderrText(), "copy stopped: sectors 0..8191\nsecond line\n");
  EXPECT_EQ(Close(2).error(), 0);
  // Of the standard output handles only 2 is served; 1 is refused like a handle that was never
  // opened.
  EXPECT_EQ(Write(1, "x").error(), dos_error::kInvalidHandle);
  // A program that writes without end cannot take the host's memory.
  const std::string line(60000, 'x');
  // Each call reports the full 60000 bytes, even once the kept text has reached its limit, so the
  // program does not see an error. Writes to handle 2 are still accepted after its close.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Write(2, line).r.ax, 60000);
  EXPECT_EQ(machine.dosFiles().StderrText().size(), pc::DosFiles::kStderrLimit);
}

TEST_F(DosFilesTest, TheDisksOwnFileIsNeverOpenedForWriting) {
  std::unique_ptr<storage::DiskDevice> disk = disk_testing::PatternImage(dir.File("disk.img"), 64);
  ASSERT_NE(disk, nullptr);
  machine.AttachDisk(std::move(disk));
  ASSERT_EQ(::link(dir.File("disk.img").c_str(), dir.File("alias.img").c_str()), 0);
  WriteFile(dir.File("other.dat"), "other");

  for (const std::string& name :
       std::vector<std::string>{"C:\\disk.img", "C:\\alias.img", dir.File("disk.img")}) {
    EXPECT_EQ(Open(name, 1).error(), dos_error::kFileIsADisk) << name;
    EXPECT_EQ(Open(name, 2).error(), dos_error::kFileIsADisk) << name;
    EXPECT_EQ(Create(name).error(), dos_error::kFileIsADisk) << name;
    EXPECT_EQ(Rename("C:\\other.dat", name).error(), dos_error::kFileIsADisk) << name;
    EXPECT_EQ(NameCall(0x4100, name).error(), dos_error::kFileIsADisk) << name;
  }
  EXPECT_EQ(ReadFile(dir.File("disk.img")), disk_testing::SectorsBytes(0, 64));
  // Reading it is harmless.
  const Reply h = Open("C:\\disk.img", 0);
  ASSERT_EQ(h.error(), 0);
  EXPECT_EQ(Close(h.r.ax).error(), 0);

  // Any block device, whichever disk it is.
  if (::mknod(dir.File("blockdev").c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) {
    GTEST_SKIP() << "cannot make a block device node here: " << std::strerror(errno);
  }
  EXPECT_EQ(Open("C:\\blockdev", 2).error(), dos_error::kFileIsADisk);
  EXPECT_EQ(Create("C:\\blockdev").error(), dos_error::kFileIsADisk);
  EXPECT_EQ(Rename("C:\\other.dat", "C:\\blockdev").error(), dos_error::kFileIsADisk);
  EXPECT_TRUE(std::filesystem::is_block_file(dir.File("blockdev")));
}

std::string Code(uint16_t got) {
  return std::to_string(got);
}

TEST_F(DosFilesTest, AFullFileSystemIsDiskFullAndNeverSaved) {
  std::filesystem::create_directory(dir.path() / "small");
  machine.dosDrives().driveC = dir.File("small");
  // The mount is made inside the child, after drive C: was pointed at the directory. The lambda
  // collects what went wrong as text and returns an empty string when there is nothing to report.
  EXPECT_IN_CHILD([&]() -> std::string {
    if (std::string why = MountTmpfs(dir.File("small"), "size=64k"); !why.empty()) return why;
    std::string found;
    const Reply h = Create("C:\\Hdboot.dat");
    if (h.error() != 0) return "create: " + Code(h.error());
    // Gathered, so the writes themselves succeed; the flush finds the medium full.
    for (int i = 0; i < 16; ++i)
      found +=
          Check(Write(h.r.ax, std::string(8192, 'x')).r.ax == 8192, "write " + std::to_string(i));
    const Reply commit = Commit(h.r.ax);
    found += Check(commit.error() == dos_error::kDiskFull, "commit " + Code(commit.error()));
    found += Check(Call(0x5900).r.dx == ENOSPC, "errno");
    // Lost bytes stay reported: no later write or close says all is well.
    found += Check(Write(h.r.ax, "x").error() == dos_error::kDiskFull, "write after");
    // Close reports the loss and still gives up the handle, as the second close confirms.
    found += Check(Close(h.r.ax).error() == dos_error::kDiskFull, "close");
    found += Check(Close(h.r.ax).error() == dos_error::kInvalidHandle, "released");
    return found;
  });
}

TEST_F(DosFilesTest, AFileSizeLimitIsDiskFull) {
  EXPECT_IN_CHILD([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    // 16 KiB as both soft and hard limit. Going over it normally ends the process with SIGXFSZ;
    // with that signal ignored, the write fails with EFBIG instead. The limit applies to the whole
    // process, hence the child.
    const rlimit limit{16 << 10, 16 << 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "SKIP: no file size limit";
    const Reply h = Create("C:\\Hdboot.dat");
    if (h.error() != 0) return "create: " + Code(h.error());
    // 32 KiB, twice the limit. The results are not checked because the bytes are only gathered
    // here.
    for (int i = 0; i < 4; ++i) Write(h.r.ax, std::string(8192, 'x'));
    std::string found;
    // No commit comes first, so it is the close that writes the data out and has to report the
    // failure.
    const Reply close = Close(h.r.ax);
    found += Check(close.error() == dos_error::kDiskFull, "close " + Code(close.error()));
    found += Check(Call(0x5900).r.dx == EFBIG, "errno");
    return found;
  });
}

TEST_F(DosFilesTest, AReadOnlyFileSystemRefusesWritesOnly) {
  std::filesystem::create_directory(dir.path() / "ro");
  machine.dosDrives().driveC = dir.File("ro");
  EXPECT_IN_CHILD([&]() -> std::string {
    if (std::string why = MountTmpfs(dir.File("ro"), "size=64k"); !why.empty()) return why;
    // The file has to be made before the remount, after which nothing can be created here.
    WriteFile(dir.File("ro/image.dat"), "image");
    if (::mount(nullptr, dir.File("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("SKIP: cannot remount read-only: ") + std::strerror(errno);
    }
    std::string found;
    found += Check(Open("C:\\image.dat", 2).error() == dos_error::kReadOnlyFileSystem, "open");
    // Refused for an existing file and for a new one alike; create would have to empty the one and
    // add the other.
    found += Check(Create("C:\\image.dat").error() == dos_error::kReadOnlyFileSystem, "create");
    found += Check(Create("C:\\new.dat").error() == dos_error::kReadOnlyFileSystem, "create new");
    const Reply h = Open("C:\\image.dat", 0);
    // The && keeps a failed open from being read through, since AX would then be an error code and
    // not a handle.
    found += Check(h.error() == 0 && Read(h.r.ax, 10) == "image", "read");
    return found;
  });
}

TEST_F(DosFilesTest, PermissionDeniedForAnOrdinaryUser) {
  // As root the check needs another user; the scratch directory is opened to it.
  ::chmod(dir.path().c_str(), 0755);
  // Gets mode 0555, so files in it can be reached but none added. The file beside it gets 0200,
  // which lets nobody read it by permission, not even its owner.
  std::filesystem::create_directory(dir.path() / "locked");
  ::chmod(dir.File("locked").c_str(), 0555);
  WriteFile(dir.File("secret.dat"), "secret");
  ::chmod(dir.File("secret.dat").c_str(), 0200);
  EXPECT_IN_CHILD([&]() -> std::string {
    // Done in the child, so the test process keeps its own user for the tests that follow.
    if (std::string why = BecomeOrdinaryUser(); !why.empty()) return why;
    // Tests the permission itself, since a user with special rights may write despite the mode,
    // and the refusals expected below would then not come.
    if (::access(dir.File("locked").c_str(), W_OK) == 0)
      return "SKIP: this user may write anywhere";
    std::string found;
    const Reply create = Create("C:\\locked\\x.dat");
    found += Check(create.error() == dos_error::kAccessDenied, "create " + Code(create.error()));
    found += Check(Open("C:\\secret.dat", 0).error() == dos_error::kAccessDenied, "open");
    found += Check(Call(0x5900).r.dx == EACCES, "errno");
    return found;
  });
}

}  // namespace
