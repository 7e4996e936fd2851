#pragma once
// The real program as a child process without a terminal: arguments, a working directory,
// environment changes, and standard output and error kept in files there. And whether a
// tool the tests start is installed.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Whether an executable of that name is in a directory of $PATH (of the default path
// when it is unset).
inline bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', at), dirs.size());
    if (::access((dirs.substr(at, colon - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

struct ProgramRun {
  std::vector<std::string> args;
  std::string directory;
  // Each "NAME=value" sets a variable, a bare "NAME" removes it.
  std::vector<std::string> environment;

  pid_t Start() const {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      if (chdir(directory.c_str()) != 0) _exit(126);
      for (const std::string& e : environment) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
          unsetenv(e.c_str());
        } else {
          setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
      }
      const int in = open("/dev/null", O_RDONLY);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(HDSECTOR_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // The exit status (128 + signal for a signal), or nullopt if it had not ended in time;
  // then it is killed.
  static std::optional<int> Wait(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
      }
      usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs to the end (within a minute).
  std::optional<int> Run() const { return Wait(Start(), std::chrono::seconds(60)); }

  std::string Output(const char* name) const {
    std::ifstream in(directory + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Err() const { return Output("stderr.txt"); }
};

}  // namespace testing_support
