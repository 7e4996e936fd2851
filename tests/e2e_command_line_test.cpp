// The program's command line and its refusal to run without a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string s;
  char buffer[4096];
  for (;;) {
    const ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) return s;
    s.append(buffer, static_cast<size_t>(r));
  }
}

// Runs the program with standard output and error on pipes; standard input is /dev/null
// or, with ttyInput, a terminal.
Outcome RunProgram(std::vector<std::string> args, bool ttyInput) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  int master = -1, slave = -1;
  if (ttyInput) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  }
  // A directory of its own, so a demo disk made without a DISK argument lands there.
  std::string dir = (std::filesystem::temp_directory_path() / "hdsector-cli-XXXXXX").string();
  EXPECT_NE(mkdtemp(dir.data()), nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = ttyInput ? slave : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv{const_cast<char*>(HDSECTOR_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (slave >= 0) close(slave);
  Outcome r;
  r.out = ReadAll(out[0]);
  r.err = ReadAll(err[0]);
  waitpid(pid, &r.status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  close(out[0]);
  close(err[0]);
  if (master >= 0) close(master);
  return r;
}

TEST(CommandLine, NotATerminalIsOneLineOnStandardErrorAndStatusTwo) {
  for (bool ttyInput : {false, true}) {
    const Outcome r = RunProgram({}, ttyInput);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 2);
    EXPECT_EQ(r.out, "");  // nothing drawn, not even the set-up
    EXPECT_EQ(r.err, "hdsector: standard input and output must be a terminal\n");
  }
}

TEST(CommandLine, HelpAndVersionNeedNoTerminal) {
  const Outcome version = RunProgram({"--version"}, false);
  EXPECT_EQ(WEXITSTATUS(version.status), 0);
  EXPECT_EQ(version.out, "hdsector " HDSECTOR_VERSION "\n");
  const Outcome help = RunProgram({"--help"}, false);
  EXPECT_EQ(WEXITSTATUS(help.status), 0);
  EXPECT_EQ(help.out.rfind("usage: hdsector", 0), 0u);
  EXPECT_EQ(help.err, "");
  const Outcome wrong = RunProgram({"--frobnicate"}, false);
  EXPECT_EQ(WEXITSTATUS(wrong.status), 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err.rfind("hdsector: unknown option '--frobnicate'\n", 0), 0u);
}

}  // namespace
