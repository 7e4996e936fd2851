// Image files with holes: zeros written become holes, holes are read without reading them,
// and a save passes over a disk's holes. Real files on the test machine's file system;
// their allocation is read from st_blocks, the bytes read from /proc/self/io.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/transfers/transfers.h"
#include "disk_fixture.h"
#include "storage/disk_image.h"
#include "storage/disk_rescued.h"
#include "storage/fd_io.h"
#include "txtmode/screen.h"

namespace {

using disk_testing::ReadFile;

constexpr uint64_t kMiB = 1024 * 1024;

uint64_t Allocated(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<uint64_t>(st.st_blocks) * 512;
}

uint64_t Size(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<uint64_t>(st.st_size);
}

// Bytes this process has asked the kernel to read so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A file system that cannot make holes makes the tests meaningless, not failed.
bool HolesWork(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);
  const std::string data(64 * 1024, 'x');
  const bool ok = fd >= 0 && ::pwrite(fd, data.data(), data.size(), 0) == 64 * 1024 &&
                  ::fsync(fd) == 0 &&
                  ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 64 * 1024) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return ok;
}

// A sparse image: size bytes of holes with the given pieces written as data (zeros
// included: those are allocated zeros a copy must not allocate again).
void MakeImage(const std::string& path, uint64_t size,
               const std::vector<std::pair<uint64_t, std::string>>& pieces) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const auto& [at, bytes] : pieces) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::fsync(fd);
  ::close(fd);
}

std::string Noise(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) | 1);
  }
  return s;
}

class SparseImagesTest : public disk_testing::DiskTest {
 protected:
  void SetUp() override {
    if (!HolesWork(dir.path().string())) GTEST_SKIP() << "no holes on this file system";
    machine.dosDrives().driveC = dir.path().string();
  }
  storage::DiskDevice& AttachImage(const std::string& path) {
    storage::DiskOpenResult opened = storage::OpenImageFile(path, false);
    EXPECT_TRUE(opened.disk);
    storage::DiskDevice& disk = *opened.disk;
    machine.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    return disk;
  }
  disk_testing::ScratchDir dir;
};

// Each disk layout saved whole: the file equals the disk byte for byte, is exactly its
// size, and holds no more blocks than the disk's data (allocated zeros become holes too).
TEST_F(SparseImagesTest, ASaveMakesAFileOfTheDisksDataOnly) {
  const uint64_t size = 64 * kMiB;
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, std::string>> pieces;
    uint64_t data;  // bytes of data that are not zeros
  } cases[] = {
      {"holes only", {}, 0},
      {"data at both ends", {{0, Noise(8192, 1)}, {size - 4096, Noise(4096, 2)}}, 12288},
      {"data mid-chunk and allocated zeros",
       {{3 * kMiB + 512, Noise(1536, 3)},
        {20 * kMiB, std::string(2 * kMiB, '\0')},
        {40 * kMiB, Noise(kMiB, 4)}},
       kMiB + 4096},
      {"ends in allocated zeros",
       {{0, Noise(512, 5)}, {size - kMiB, std::string(kMiB, '\0')}},
       4096},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string disk = dir.File("disk" + std::to_string(n) + ".img");
    const std::string name = "saved" + std::to_string(n++) + ".img";
    MakeImage(disk, size, k.pieces);
    testing_support::BoundMachine m;
    m.dosDrives().driveC = dir.path().string();
    storage::DiskOpenResult opened = storage::OpenImageFile(disk, true);
    ASSERT_TRUE(opened.disk);
    m.AttachDisk(std::move(opened.disk));
    txtmode::ToolkitInit();
    const uint64_t before = BytesRead();
    const app::TransferOutcome out =
        app::SaveSectorsToFile(0, size / 512.0, size / 512.0 - 1, "C:\\" + name);
    ASSERT_TRUE(out.ok) << out.message;
    // The disk's allocated blocks are read (allocated zeros too), not its holes.
    EXPECT_LT(BytesRead() - before, Allocated(disk) + kMiB) << "holes were read";
    const std::string saved = dir.File(name);
    EXPECT_EQ(Size(saved), size);
    EXPECT_LE(Allocated(saved), k.data + 64 * 1024);
    EXPECT_TRUE(ReadFile(saved) == ReadFile(disk));
  }
}

// A rescued image's holes are sectors not rescued, not zeros: a save through its map is not
// let past them.
TEST_F(SparseImagesTest, ARescuedImagesHolesAreNotPassedOver) {
  const std::string disk = dir.File("rescued.img");
  MakeImage(disk, 4 * kMiB, {{0, Noise(4096, 11)}});
  storage::DiskOpenResult opened = storage::OpenImageFile(disk, true);
  ASSERT_TRUE(opened.disk);
  base::RescueMap map(8192);
  map.Set(0, 8, base::SectorState::Finished);
  machine.AttachDisk(std::make_unique<storage::RescuedDisk>(std::move(opened.disk), map));
  txtmode::ToolkitInit();
  const app::TransferOutcome out = app::SaveSectorsToFile(0, 8192, 8191, "C:\\out.img");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.message.find("nothing saved"), std::string::npos) << out.message;
}

// Writes of zeros onto an image file (a restore, a copy) leave holes where data was, and
// a restore from a sparse file reads none of its holes.
TEST_F(SparseImagesTest, ARestoreOfZerosOntoAnImageLeavesHoles) {
  const std::string disk = dir.File("disk.img");
  MakeImage(disk, 16 * kMiB, {{0, Noise(16 * kMiB, 6)}});
  AttachImage(disk);
  const std::string image = dir.File("zeros.img");
  MakeImage(image, 8 * kMiB, {{kMiB + 512, Noise(512, 7)}});
  const uint64_t before = BytesRead();
  const app::TransferOutcome out = app::RestoreSectorsFromFile("C:\\zeros.img", 2048);
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_LT(BytesRead() - before, 2 * kMiB);
  std::string expected = Noise(16 * kMiB, 6);
  expected.replace(kMiB, 8 * kMiB, ReadFile(image));
  EXPECT_TRUE(ReadFile(disk) == expected);
  EXPECT_EQ(Size(disk), 16 * kMiB);
  EXPECT_LE(Allocated(disk), 8 * kMiB + 64 * 1024);
}

// The file layer's pieces, at the edges of their blocks: a write whose zeros straddle
// block edges keeps the partial blocks as data, a read across hole and data edges gives
// the file's bytes, and a write that ends in zeros past the end still makes the file long.
TEST(SparseFiles, WritesAndReadsAtBlockEdges) {
  disk_testing::ScratchDir dir;
  if (!HolesWork(dir.path().string())) GTEST_SKIP() << "no holes on this file system";
  const std::string path = dir.File("f");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::string bytes =
      Noise(100, 8) + std::string(5 * 4096, '\0') + Noise(10, 9) + std::string(3 * 4096, '\0');
  int error = 0;
  ASSERT_EQ(storage::WriteSparse(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 1000, &error),
            bytes.size());
  EXPECT_EQ(Size(path), 1000 + bytes.size());
  // Over data: the zero blocks are punched.
  const std::string data = Noise(64 * 1024, 10);
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 64 * 1024), 64 * 1024);
  const std::string zeros(40 * 1024, '\0');
  ASSERT_EQ(storage::WriteSparse(fd, reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(),
                                 64 * 1024 + 512),
            zeros.size());
  ::fsync(fd);
  std::string expected(128 * 1024, '\0');
  expected.replace(1000, bytes.size(), bytes);
  expected.replace(64 * 1024, data.size(), data);
  expected.replace(64 * 1024 + 512, zeros.size(), zeros);
  EXPECT_TRUE(ReadFile(path) == expected);
  EXPECT_LE(Allocated(path), 48 * 1024u);
  for (uint64_t at : {0ul, 999ul, 4096ul, 65535ul, 65536ul + 511, 100000ul, 131000ul}) {
    for (size_t n : {1ul, 4096ul, 70000ul}) {
      std::string got(n, 'q');
      storage::DataExtent known;
      const size_t moved =
          storage::ReadHoles(fd, reinterpret_cast<uint8_t*>(got.data()), n, at, known);
      const size_t want = std::min<size_t>(n, expected.size() - at);
      ASSERT_EQ(moved, want) << at << " " << n;
      EXPECT_TRUE(got.substr(0, want) == expected.substr(at, want)) << at << " " << n;
    }
  }
  ::close(fd);
}

}  // namespace
