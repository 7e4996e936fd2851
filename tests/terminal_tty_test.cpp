#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "host/terminal/tty.h"

namespace {

using host::terminal::kPushKittyFlags;
using host::terminal::kSetupBytes;
using host::terminal::TeardownBytes;
using host::terminal::Tty;

// The exact bytes of set-up and of every form of tear-down: flags popped before the
// alternate screen is left, mouse reports off, the screen cleared (for terminals without
// an alternate screen), the cursor shown and, when the program gave it a shape, the
// terminal's own shape back.
TEST(TerminalTty, SetUpAndTearDownBytes) {
  EXPECT_EQ(kSetupBytes, "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?u\x1b[c");
  EXPECT_EQ(kPushKittyFlags, "\x1b[>27u");
  EXPECT_EQ(TeardownBytes(false, false),
            "\x1b[?2026l\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(TeardownBytes(true, false),
            "\x1b[?2026l\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(TeardownBytes(false, true),
            "\x1b[?2026l\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[0 q\x1b[?25h\x1b[?1049l");
  EXPECT_EQ(
      TeardownBytes(true, true),
      "\x1b[?2026l\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[0m\x1b[H\x1b[2J\x1b[0 q\x1b[?25h\x1b[?1049l");
}

struct ChildRun {
  int status = -1;
  std::string output;  // what the child wrote to its terminal
};

// Runs body in a child process whose standard streams are a fresh pseudo-terminal, with
// the terminal set up and the start-up notice "notice" as its last words.
ChildRun RunWithTty(const std::function<void(Tty&)>& body) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    Tty tty(0, 1);
    tty.SetLastWords("notice\n");
    body(tty);
    _exit(0);
  }
  ChildRun run;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t r = read(master, buffer, sizeof buffer);
      if (r > 0) {
        run.output.append(buffer, static_cast<size_t>(r));
        continue;
      }
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      ADD_FAILURE() << "the child did not end";
      break;
    }
  }
  close(master);
  return run;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// SIGINT, SIGTERM and SIGHUP are left to the host, which stops the program at its next
// poll; the terminal stays set up until the program restores it.
TEST(TerminalTty, EndingSignalWaitsForTheProgram) {
  const ChildRun run = RunWithTty([](Tty& tty) {
    raise(SIGTERM);
    const char* seen = tty.PendingSignal() == SIGTERM ? "[pending]" : "[lost]";
    [[maybe_unused]] const ssize_t w = write(1, seen, std::char_traits<char>::length(seen));
    tty.Restore();
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string teardown = TeardownBytes(false, false);
  const size_t pending = run.output.find("[pending]");
  ASSERT_NE(pending, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(teardown), pending + 9);
  EXPECT_EQ(Count(run.output, teardown), 1u);
  // The program prints its notices itself on this way out.
  EXPECT_EQ(run.output.find("notice"), std::string::npos);
}

// A second ending signal, or none acted on within the bound (a program that never polls
// again), restores the terminal at once, says the last words and ends by the signal.
TEST(TerminalTty, SecondOrUnheededEndingSignalEndsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Tty&)> body;
    int signal;
  };
  const Case cases[] = {
      {"second signal",
       [](Tty&) {
         raise(SIGTERM);
         raise(SIGHUP);
         for (;;) pause();
       },
       SIGHUP},
      {"never acted on",
       [](Tty&) {
         raise(SIGINT);
         for (;;) pause();
       },
       SIGINT},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunWithTty(c.body);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << c.name << " " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal) << c.name;
    const std::string last = TeardownBytes(false, false) + "notice\r\n";
    ASSERT_GE(run.output.size(), last.size()) << c.name;
    EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last) << c.name;
    EXPECT_EQ(Count(run.output, TeardownBytes(false, false)), 1u) << c.name;
  }
}

}  // namespace
