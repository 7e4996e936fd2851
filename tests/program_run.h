#pragma once
// The real program as a child process without a terminal: arguments, a working directory,
// environment changes, and standard output and error kept in files there. And whether a
// tool the tests start is installed.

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

#include "child_process.h"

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

  child_process::Launch ToLaunch() const {
    child_process::Launch launch;
    launch.argv = {HDSECTOR_BINARY};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.directory = directory;
    launch.environment = environment;
    launch.out = launch.err = child_process::Launch::Out::File;
    launch.outFile = "stdout.txt";
    launch.errFile = "stderr.txt";
    return launch;
  }

  pid_t Start() const { return child_process::Child(ToLaunch()).Release(); }

  // The exit status (128 + signal for a signal), or nullopt if it had not ended in time;
  // then it is killed.
  static std::optional<int> Wait(pid_t pid, std::chrono::milliseconds limit) {
    const int status = child_process::Wait(pid, limit);
    if (status < 0) return std::nullopt;
    return status;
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
