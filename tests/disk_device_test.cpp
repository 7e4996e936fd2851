// Disk devices: the checks every disk shares, image files on the host (bounds, write
// protection, the read-ahead window) and the fault-injecting disk, seen through
// DiskRequest as the screens see them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "hddll/disk_request.h"
#include "storage/disk_fault.h"
#include "storage/disk_image.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::PatternDisk;
using disk_testing::ReadFile;
using disk_testing::ScratchDir;
using disk_testing::SectorBytes;
using disk_testing::SectorsBytes;
using disk_testing::WriteFile;
using hddll::DiskRequest;
using hddll::kReadSectors;
using hddll::kWriteSectors;
namespace status = storage::disk_status;

// Tests here work on a real host file, so they can compare what DiskRequest reports with the bytes
// left in the file.
class ImageFileTest : public DiskTest {
 protected:
  // An image of the pattern sectors plus a trailing part sector.
  std::string MakeImage(uint32_t sectors, const std::string& tail = "") {
    // The name is fixed, so a second image made in the same test would replace the first.
    const std::string path = dir.File("disk.img");
    WriteFile(path, SectorsBytes(0, sectors) + tail);
    return path;
  }
  // The result carries the disk, an errno value when opening fails, and notices for the user.
  // Tests check `disk` before they move it into Attach.
  storage::DiskOpenResult Open(const std::string& path, bool readOnly = false) {
    return storage::OpenImageFile(path, readOnly);
  }
  ScratchDir dir;
};

TEST_F(ImageFileTest, SizeIsWholeSectorsAndATrailingPartIsUnreachable) {
  const std::string tail(100, 'T');
  const std::string path = MakeImage(10, tail);
  storage::DiskOpenResult opened = Open(path);
  ASSERT_TRUE(opened.disk) << opened.error;
  EXPECT_EQ(opened.disk->SectorCount(), 10u);
  // Ten sectors do not fill one cylinder of 255 * 63 = 16065, so the cylinder count is 0.
  EXPECT_EQ(opened.disk->Geometry(), (storage::DiskGeometry{0, 255, 63}));
  ASSERT_EQ(opened.notices.size(), 1u);
  // The file is 10 * 512 + 100 = 5220 bytes long, and the notice names the 100 that no sector
  // covers.
  EXPECT_NE(opened.notices[0].find("100 bytes"), std::string::npos);
  Attach(std::move(opened.disk));

  hddll::SectorBuffer buffer;
  EXPECT_EQ(DiskRequest(kReadSectors, 0, 1, buffer), status::kOk);  // the first sector
  EXPECT_EQ(buffer, SectorBytes(0));
  EXPECT_EQ(DiskRequest(kReadSectors, 9, 1, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorBytes(9));
  // Sector 9 exists and sector 10 does not. The request fails as a whole: the buffer is sized for
  // both sectors and zeroed, without the readable one.
  EXPECT_EQ(DiskRequest(kReadSectors, 9, 2, buffer), status::kSectorNotFound);
  EXPECT_EQ(buffer, std::string(1024, '\0'));

  hddll::SectorBuffer data = SectorsBytes(0, 2, 1);
  // A write that starts in range but ends outside it must change nothing, not even sector 9. The
  // file comparison below covers this and the write at 10.
  EXPECT_EQ(DiskRequest(kWriteSectors, 9, 2, data), status::kSectorNotFound);
  EXPECT_EQ(DiskRequest(kWriteSectors, 10, 1, data), status::kSectorNotFound);
  EXPECT_EQ(ReadFile(path), SectorsBytes(0, 10) + tail);
  // The last whole sector is writable; the part after it stays.
  EXPECT_EQ(DiskRequest(kWriteSectors, 9, 1, data), status::kOk);
  // The buffer holds two sectors but the request asked for one, so only its first sector,
  // SectorBytes(0, 1), reaches the file.
  EXPECT_EQ(ReadFile(path), SectorsBytes(0, 9) + SectorBytes(0, 1) + tail);
}

TEST_F(ImageFileTest, ReadOnlyImageRefusesWritesAndKeepsItsBytes) {
  const std::string path = MakeImage(8);
  storage::DiskOpenResult opened = Open(path, /*readOnly=*/true);
  ASSERT_TRUE(opened.disk);
  EXPECT_TRUE(opened.disk->ReadOnly());
  Attach(std::move(opened.disk));
  // Variant 2 differs from what sector 3 holds, so a write that slipped through would show in the
  // file.
  hddll::SectorBuffer data = SectorBytes(3, 2);
  EXPECT_EQ(DiskRequest(kWriteSectors, 3, 1, data), status::kWriteProtected);
  EXPECT_EQ(ReadFile(path), SectorsBytes(0, 8));
  hddll::SectorBuffer read;
  EXPECT_EQ(DiskRequest(kReadSectors, 3, 1, read), status::kOk);
  EXPECT_EQ(read, SectorBytes(3));
}

TEST_F(ImageFileTest, ReadAheadWindowServesEveryPatternAndFollowsWrites) {
  const std::string path = MakeImage(40);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The disk is built directly to get a window of 8 sectors, small enough for a 40-sector image to
  // cross its edges many times.
  storage::FileDisk disk(fd, path, 40, false, /*windowSectors=*/8);
  // A failure comes back as text with the status number, so it can never equal sector data and the
  // mismatch names the status.
  auto read = [&](uint64_t lba, uint32_t count) {
    std::string out(count * 512, '\0');
    const uint8_t s =
        disk.Read(lba, count, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
    return s == status::kOk ? out : "status " + std::to_string(s);
  };
  auto write = [&](uint64_t lba, uint32_t count, uint8_t variant) {
    const std::string in = SectorsBytes(lba, count, variant);
    return disk.Write(lba, count,
                      std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size()));
  };
  // Sequential runs that cross window edges, larger than the window, random and backward.
  for (uint64_t lba = 0; lba + 3 <= 40; lba += 3)
    EXPECT_EQ(read(lba, 3), SectorsBytes(lba, 3)) << lba;
  // Twenty sectors are more than the window of 8 can hold, so one request has to be served beyond
  // it.
  EXPECT_EQ(read(0, 20), SectorsBytes(0, 20));
  EXPECT_EQ(read(20, 20), SectorsBytes(20, 20));
  // 17 and then 16 steps backward. The jump to 39 reads the last sector, which the loop above
  // leaves out because its last run is 36 to 38.
  EXPECT_EQ(read(17, 1), SectorBytes(17));
  EXPECT_EQ(read(16, 1), SectorBytes(16));
  EXPECT_EQ(read(39, 1), SectorBytes(39));

  // Writes inside, across and outside the window are seen by the next reads.
  EXPECT_EQ(read(0, 2), SectorsBytes(0, 2));
  EXPECT_EQ(read(2, 2), SectorsBytes(2, 2));  // the window now holds 2..9
  // Sector 5 lies inside the window. The next write, 8 to 11, runs over its upper edge and the one
  // after, 1 to 2, over its lower edge. A window that kept its old bytes would fail the reads that
  // follow.
  EXPECT_EQ(write(5, 1, 1), status::kOk);
  EXPECT_EQ(write(8, 4, 2), status::kOk);
  EXPECT_EQ(write(1, 2, 3), status::kOk);
  EXPECT_EQ(read(4, 2), SectorBytes(4) + SectorBytes(5, 1));
  // Sectors 6 and 7 are unwritten and 8 and 9 carry variant 2, so this read joins old and new data
  // within the former window.
  EXPECT_EQ(read(6, 4), SectorsBytes(6, 2) + SectorsBytes(8, 2, 2));
  EXPECT_EQ(read(1, 2), SectorsBytes(1, 2, 3));
  // The file itself must hold every write too. The pieces add up to the whole image: 1 + 2 + 2 + 1
  // + 2 + 4 + 28 = 40 sectors.
  EXPECT_EQ(ReadFile(path), SectorBytes(0) + SectorsBytes(1, 2, 3) + SectorsBytes(3, 2) +
                                SectorBytes(5, 1) + SectorsBytes(6, 2) + SectorsBytes(8, 4, 2) +
                                SectorsBytes(12, 28));
}

TEST_F(ImageFileTest, FileShortenedUnderTheDiskFailsAndNeverGrowsBack) {
  const std::string path = MakeImage(32);
  storage::DiskOpenResult opened = Open(path);
  ASSERT_TRUE(opened.disk);
  Attach(std::move(opened.disk));
  // The disk was opened with 32 sectors and the file now holds 10, so requests between the two
  // sizes get past the size known at opening and meet the end of the file.
  std::filesystem::resize_file(path, 10 * 512);

  hddll::SectorBuffer buffer;
  // Sectors 8 and 9 are still there but 10 and 11 are gone. The caller gets zeros for all four,
  // while a request for the surviving two succeeds.
  EXPECT_EQ(DiskRequest(kReadSectors, 8, 4, buffer), status::kSectorNotFound);
  EXPECT_EQ(buffer, std::string(4 * 512, '\0'));
  EXPECT_EQ(DiskRequest(kReadSectors, 8, 2, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorsBytes(8, 2));
  // 20 + 16 = 36 is beyond even the 32 sectors the image had when it was opened.
  EXPECT_EQ(DiskRequest(kReadSectors, 20, 16, buffer), status::kSectorNotFound);
  EXPECT_EQ(buffer, std::string(16 * 512, '\0'));

  hddll::SectorBuffer data = SectorBytes(0, 4);
  // Writing at an offset past the end would normally extend a host file. Sector 12 must be refused
  // instead, and the size must stay at 5120 bytes.
  EXPECT_EQ(DiskRequest(kWriteSectors, 12, 1, data), status::kSectorNotFound);
  EXPECT_EQ(std::filesystem::file_size(path), 10u * 512);
}

TEST_F(ImageFileTest, OpeningReportsTheReason) {
  EXPECT_EQ(Open(dir.File("missing.img")).error, ENOENT);
  EXPECT_EQ(Open(dir.path().string()).error, EISDIR);
  // Opening a missing image must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.img")));
}

class FaultDiskTest : public DiskTest {
 protected:
  // The fault layer wraps a pattern disk of 64 sectors. The returned reference lets a test change
  // the plan while the disk is attached.
  storage::FaultDisk& Faulty(storage::FaultPlan plan) {
    return Attach(std::make_unique<storage::FaultDisk>(PatternDisk(64), std::move(plan)));
  }
  // Reads the bytes beneath the fault layer, so a check sees what was really stored whatever the
  // plan reports. The cast relies on the inner disk being the memory disk that Faulty put there.
  std::string Inner(storage::FaultDisk& d) {
    const auto& bytes = static_cast<storage::MemoryDisk&>(d.inner()).bytes();
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(FaultDiskTest, ReadFaultsGiveAStatusAndZeros) {
  storage::FaultPlan plan;
  // These are the LBAs that cannot be read. A request fails if it touches either one: 0 to 15 and
  // 9 fail, while 6 to 8 and 10 to 25 pass between and after them.
  plan.readErrors = {5, 9};
  auto& disk = Faulty(plan);
  struct Case {
    double lba;
    int16_t count;
    uint8_t status;
  };
  const Case cases[] = {
      {0, 16, status::kSectorNotFound},
      {6, 3, status::kOk},
      {9, 1, status::kSectorNotFound},
      {10, 16, status::kOk},
  };
  for (const Case& c : cases) {
    // The buffer starts with the wrong length and contents, so the request itself must size and
    // fill it, on failure as well.
    hddll::SectorBuffer buffer(9, 'x');
    EXPECT_EQ(DiskRequest(kReadSectors, c.lba, c.count, buffer), c.status) << c.lba;
    EXPECT_EQ(buffer,
              c.status == status::kOk
                  ? SectorsBytes(static_cast<uint64_t>(c.lba), static_cast<uint32_t>(c.count))
                  : std::string(static_cast<size_t>(c.count) * 512, '\0'))
        << c.lba;
  }
  // The device itself delivers what comes before the bad sector, as a drive does.
  std::string direct(16 * 512, 'y');
  EXPECT_EQ(disk.Read(0, 16, std::span(reinterpret_cast<uint8_t*>(direct.data()), direct.size())),
            status::kSectorNotFound);
  // The five sectors before bad sector 5 arrive and the other eleven keep their filler. The zeros
  // seen through DiskRequest are therefore not the device's doing.
  EXPECT_EQ(direct, SectorsBytes(0, 5) + std::string(11 * 512, 'y'));

  // Clearing the plan removes the bad sectors, so the failure below comes from the short read
  // alone.
  disk.plan() = {};
  disk.plan().shortReadSectors = 4;
  hddll::SectorBuffer buffer;
  EXPECT_EQ(DiskRequest(kReadSectors, 20, 16, buffer), status::kSectorNotFound);
  EXPECT_EQ(buffer, std::string(16 * 512, '\0'));
  // A request of exactly the limit of 4 sectors is not short and succeeds.
  EXPECT_EQ(DiskRequest(kReadSectors, 20, 4, buffer), status::kOk);
  EXPECT_EQ(buffer, SectorsBytes(20, 4));
}

TEST_F(FaultDiskTest, WriteFaultsAreReportedAndChangeOnlyWhatTheyClaim) {
  storage::FaultPlan plan;
  // Writes are counted from 1, so the first succeeds, the second fails and the third succeeds
  // again.
  plan.failingWrite = 2;
  auto& disk = Faulty(plan);
  hddll::SectorBuffer data = SectorsBytes(0, 16, 1);
  EXPECT_EQ(DiskRequest(kWriteSectors, 0, 16, data), status::kOk);
  EXPECT_EQ(DiskRequest(kWriteSectors, 16, 16, data), status::kWriteFault);
  EXPECT_EQ(DiskRequest(kWriteSectors, 32, 16, data), status::kOk);
  // The pattern depends on the sector number it was made for, and the same data for sectors 0 to
  // 15 went to both 0 and 32. Sectors 16 to 31 kept their own bytes because the failed write
  // stored nothing.
  EXPECT_EQ(Inner(disk), SectorsBytes(0, 16, 1) + SectorsBytes(16, 16) + SectorsBytes(0, 16, 1) +
                             SectorsBytes(48, 16));

  disk.plan() = {};
  disk.plan().shortWriteSectors = 3;
  hddll::SectorBuffer other = SectorsBytes(0, 16, 2);
  EXPECT_EQ(DiskRequest(kWriteSectors, 48, 16, other), status::kWriteFault);
  // A short write does leave its mark: sectors 48 to 50 are new and the remaining 13 are old,
  // although the request as a whole reports a fault.
  EXPECT_EQ(Inner(disk).substr(48 * 512), SectorsBytes(0, 3, 2) + SectorsBytes(51, 13));

  disk.plan() = {};
  disk.plan().readOnly = true;
  EXPECT_TRUE(disk.ReadOnly());
  const std::string before = Inner(disk);
  EXPECT_EQ(DiskRequest(kWriteSectors, 0, 1, other), status::kWriteProtected);
  EXPECT_EQ(Inner(disk), before);
  // Three writes, the short one and the protected one make five. Failed and refused writes count,
  // and replacing the plan does not restart the count.
  EXPECT_EQ(disk.WriteCount(), 5u);
}

}  // namespace

namespace {

// A backend that only notes what reaches it: the interface's checks stand in front of it.
class BareDisk : public storage::DiskDevice {
 public:
  BareDisk(uint64_t sectors, bool readOnly) : sectors_(sectors), readOnly_(readOnly) {}
  uint64_t SectorCount() const override { return sectors_; }
  bool ReadOnly() const override { return readOnly_; }
  std::string Name() const override { return "bare disk"; }
  // Puts the disk in the state where an earlier write was lost, with the status and host error
  // that the next write has to report.
  void LoseAWrite() { NoteLostWrite(status::kWriteFault, EIO); }
  int reached = 0;

 protected:
  uint8_t ReadSectors(uint64_t, uint32_t, std::span<uint8_t>) override { return Reached(); }
  uint8_t WriteSectors(uint64_t, uint32_t, std::span<const uint8_t>) override { return Reached(); }

 private:
  // Sets EIO although it reports success. That tells a request that came this far from one stopped
  // by the interface, which leaves 0 on a disk with no lost write.
  uint8_t Reached() {
    ++reached;
    SetHostError(EIO);
    return status::kOk;
  }
  uint64_t sectors_;
  bool readOnly_;
};

TEST(DiskInterfaceTest, OnlyCheckedRequestsReachTheBackend) {
  struct Case {
    const char* what;
    bool write;
    uint64_t lba;
    uint32_t count;
    size_t bufferSectors;
    bool readOnly;
    bool lostWrite;
    uint8_t status;
    int hostError;  // what the request leaves as the last host error
    bool reaches;
  };
  // Some rows fix which check wins. A short buffer on a read-only disk is a bad parameter, not
  // write protection. A count of 0 is accepted at LBA 10, the end, but not at 11. A lost write
  // fails even an empty write yet lets reads through. UINT64_MAX + 2 wraps to 1 and must still be
  // out of range.
  const Case cases[] = {
      {"read", false, 0, 10, 10, false, false, status::kOk, EIO, true},
      {"write at the end", true, 9, 1, 1, false, false, status::kOk, EIO, true},
      {"short buffer", false, 0, 2, 1, false, false, status::kBadParameter, 0, false},
      {"short buffer on a read-only disk", true, 0, 2, 1, true, false, status::kBadParameter, 0,
       false},
      {"past the end", false, 9, 2, 2, false, false, status::kSectorNotFound, 0, false},
      {"wrapping round", false, UINT64_MAX, 2, 2, false, false, status::kSectorNotFound, 0, false},
      {"nothing at the end", false, 10, 0, 0, false, false, status::kOk, 0, false},
      {"nothing past the end", true, 11, 0, 0, false, false, status::kSectorNotFound, 0, false},
      {"write on a read-only disk", true, 0, 1, 1, true, false, status::kWriteProtected, 0, false},
      {"read while a write is lost", false, 0, 1, 1, false, true, status::kOk, EIO, true},
      {"write while a write is lost", true, 0, 1, 1, false, true, status::kWriteFault, EIO, false},
      {"nothing written while a write is lost", true, 0, 0, 0, false, true, status::kWriteFault,
       EIO, false},
  };
  for (const Case& c : cases) {
    // A new disk for each row starts `reached` at 0 and keeps a lost write from carrying over into
    // the next row.
    BareDisk disk(10, c.readOnly);
    if (c.lostWrite) disk.LoseAWrite();
    std::vector<uint8_t> buffer(c.bufferSectors * 512);
    const uint8_t got =
        c.write ? disk.Write(c.lba, c.count, buffer) : disk.Read(c.lba, c.count, buffer);
    EXPECT_EQ(got, c.status) << c.what;
    EXPECT_EQ(disk.LastHostError(), c.hostError) << c.what;
    EXPECT_EQ(disk.reached, c.reaches ? 1 : 0) << c.what;
  }
  // A lost write is told once: the next write goes through.
  BareDisk disk(10, false);
  disk.LoseAWrite();
  std::vector<uint8_t> sector(512);
  EXPECT_EQ(disk.Write(0, 1, sector), status::kWriteFault);
  EXPECT_EQ(disk.Write(0, 1, sector), status::kOk);
  // Only the second write reached the backend. The first was used up in reporting the loss and has
  // to be issued again by the caller.
  EXPECT_EQ(disk.reached, 1);
}

}  // namespace

namespace {

// The direction matters as well as the errno: EIO is an uncorrectable error on a read and a write
// fault on a write.
TEST(HostErrorStatusTest, EachErrnoGetsTheStatusADiskWouldGive) {
  struct Case {
    int error;
    bool write;
    uint8_t status;
  };
  for (const Case c : {Case{EIO, false, status::kUncorrectable},
                       {EIO, true, status::kWriteFault},
                       {EROFS, true, status::kWriteProtected},
                       {EPERM, true, status::kWriteProtected},
                       {ENOSPC, true, status::kWriteFault},
                       {EFBIG, true, status::kWriteFault},
                       {ENXIO, false, status::kSectorNotFound},
                       {ENOMEDIUM, false, status::kNotReady},
                       {ETIMEDOUT, false, status::kTimeout},
                       {ENOMEM, false, status::kUndefined}}) {
    EXPECT_EQ(storage::StatusForHostError(c.error, c.write), c.status) << c.error << " " << c.write;
  }
}

}  // namespace
