#pragma once
// A real nbdkit for a test: started on a Unix socket in a directory of its own, waited
// for until it accepts connections, and stopped (or killed, for a server that goes away)
// by the test. Tests skip when nbdkit is not installed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace testing_support {

class NbdkitServer {
 public:
  static bool Available() { return OnPath("nbdkit"); }

  // args: what follows nbdkit's own options: [--filter=F ...] PLUGIN [KEY=VALUE ...].
  explicit NbdkitServer(std::vector<std::string> args, bool readOnly = false) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hdsector-nbd-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = tmpl;
    socket_ = dir_ + "/nbd.sock";
    std::vector<std::string> argv{"nbdkit", "--foreground", "--exit-with-parent", "-U", socket_};
    if (readOnly) argv.push_back("--readonly");
    argv.insert(argv.end(), args.begin(), args.end());
    child_process::Launch launch;
    launch.argv = argv;
    launch.out = launch.err = child_process::Launch::Out::File;
    launch.outFile = "/dev/null";
    launch.errFile = dir_ + "/nbdkit.log";
    pid_ = child_process::Child(launch).Release();
    // Ready when a connection is accepted; a server that ended is a failure at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts()) {
      int wstatus = 0;
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;
        ADD_FAILURE() << "nbdkit ended: " << Log();
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "nbdkit did not start: " << Log();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // nbdkit waits on SIGTERM for its clients to leave; the test's may still be connected.
  ~NbdkitServer() {
    Stop(SIGKILL);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  NbdkitServer(const NbdkitServer&) = delete;
  NbdkitServer& operator=(const NbdkitServer&) = delete;

  std::string Uri() const { return "nbd+unix:///?socket=" + socket_; }
  const std::string& directory() const { return dir_; }
  // Ends the server; SIGKILL for one that goes away without a word.
  void Stop(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string Log() const {
    std::string s;
    if (std::FILE* f = std::fopen((dir_ + "/nbdkit.log").c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
      std::fclose(f);
    }
    return s;
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// A rescue map (ddrescue's mapfile, for the ddrescue filter) of a disk of total sectors
// with the given sectors (ascending) unreadable.
inline std::string RescueMap(uint64_t total, const std::vector<uint64_t>& unreadable) {
  std::string map = "# Mapfile\n0x00000000  ?  1\n";
  const auto run = [&](uint64_t from, uint64_t to, char status) {
    if (from == to) return;
    char line[64];
    std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                  static_cast<unsigned long long>(from * 512),
                  static_cast<unsigned long long>((to - from) * 512), status);
    map += line;
  };
  uint64_t at = 0;
  for (const uint64_t lba : unreadable) {
    run(at, lba, '+');
    run(lba, lba + 1, '-');
    at = lba + 1;
  }
  run(at, total, '+');
  return map;
}

// The reads (byte offset, byte count) the server's log filter wrote to log, from its byte
// offset `from` on (a size the log had earlier, to see only the reads since).
struct LoggedRead {
  uint64_t offset = 0;
  uint64_t count = 0;
};
inline std::vector<LoggedRead> LoggedReads(const std::string& log, long from = 0) {
  std::vector<LoggedRead> reads;
  std::FILE* f = std::fopen(log.c_str(), "r");
  if (f == nullptr) return reads;
  std::fseek(f, from, SEEK_SET);
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long offset = 0, count = 0;
    const char* read = std::strstr(line, " Read id=");
    if (read == nullptr) continue;
    const char* at = std::strstr(read, "offset=");
    if (at == nullptr || std::sscanf(at, "offset=%llx count=%llx", &offset, &count) != 2) continue;
    reads.push_back({offset, count});
  }
  std::fclose(f);
  return reads;
}

// How many reads the server was asked for that cover sector lba, from its log filter.
inline int ReadsCovering(const std::string& log, uint64_t lba) {
  int n = 0;
  for (const LoggedRead& r : LoggedReads(log)) {
    if (r.offset <= lba * 512 && lba * 512 < r.offset + r.count) ++n;
  }
  return n;
}

}  // namespace testing_support
