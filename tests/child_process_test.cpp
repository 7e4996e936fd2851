// The tests' one launcher: a child that fills one stream while another is read, or ends
// by a signal, must not hang a test or pass for a normal exit.

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(ChildProcess, AllStreamsAreReadAtOnceAndASignalIsNoExit) {
  using Launch = child_process::Launch;
  struct Case {
    const char* script;
    Launch::In in;
    std::string input;
    bool exited;
    int status;
    size_t outBytes, errBytes;
  } cases[] = {
      // More than a pipe holds, on standard error first, then on output.
      {"head -c 200000 /dev/zero >&2; head -c 100000 /dev/zero", Launch::In::Null, "", true, 0,
       100000, 200000},
      // Input larger than a pipe holds, fed while the output is read.
      {"cat; exit 3", Launch::In::Pipe, std::string(300000, 'x'), true, 3, 300000, 0},
      {"kill -SEGV $$", Launch::In::Null, "", false, 128 + 11, 0, 0},
      // A terminal as input: the shell sees one.
      {"test -t 0 && printf tty >&2", Launch::In::Terminal, "", true, 0, 0, 3},
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.argv = {"sh", "-c", c.script};
    launch.in = c.in;
    launch.input = c.input;
    const child_process::Ended e = child_process::Run(launch, std::chrono::seconds(20));
    EXPECT_FALSE(e.timedOut) << c.script;
    EXPECT_EQ(e.exited, c.exited) << c.script;
    EXPECT_EQ(e.status, c.status) << c.script;
    EXPECT_EQ(e.out.size(), c.outBytes) << c.script;
    EXPECT_EQ(e.err.size(), c.errBytes) << c.script;
  }
}

}  // namespace
