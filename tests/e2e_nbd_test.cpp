// The program on a disk served by a real nbdkit, as a person starts it in a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "cli/demo_disk.h"
#include "disk_fixture.h"
#include "nbdkit_server.h"
#include "pty_harness.h"

namespace {

using testing_support::NbdkitServer;
using testing_support::PtyHarness;

TEST(NbdEndToEnd, DemoDiskServedReadWriteAndReadOnly) {
  if (!NbdkitServer::Available()) GTEST_SKIP() << "nbdkit is not installed";
  disk_testing::ScratchDir dir;
  const std::string image = dir.File(cli::kDemoDiskName);
  ASSERT_EQ(cli::CreateDemoDisk(image), "");
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "read-write");
    NbdkitServer server({"file", image}, readOnly);
    PtyHarness::Options o;
    o.args = {"--journal", dir.File("journals"), server.Uri()};
    PtyHarness p(o);
    ASSERT_TRUE(p.WaitForRowContaining(25, "总扇区:262144")) << p.Row(25);
    // The disk information screen reads the partition table over the connection.
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(18).find(" 查看参数 ") != std::string::npos; }));
    p.Send("\r");
    ASSERT_TRUE(p.WaitForRowContaining(4, " 硬盘参数 ")) << p.Row(4);
    EXPECT_NE(p.Row(7).find("总扇区数(LBA): 262144"), std::string::npos) << p.Row(7);
    p.Send("\r");
    ASSERT_TRUE(p.WaitFor([&] { return p.Row(4).find("硬盘参数") == std::string::npos; }));
    p.Send("\r\x1b[A\r");
    ASSERT_TRUE(p.WaitForExit());
    ASSERT_TRUE(WIFEXITED(p.Status()));
    EXPECT_EQ(WEXITSTATUS(p.Status()), 0);
    EXPECT_EQ(p.Output().find("serves it read-only") != std::string::npos, readOnly);
  }
}

}  // namespace
