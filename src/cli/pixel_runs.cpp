#include "cli/pixel_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/headless/headless_host.h"
#include "host/headless/key_list.h"
#include "host/pixels/png_file.h"
#include "host/pixels/rom_font_file.h"
#include "host/run_on_host.h"
#include "host/window/window_host.h"
#include "program/program.h"

namespace cli {

std::string InstallRomFont(pc::Machine& machine) {
  host::pixels::RomFontFile found = host::pixels::FindRomFont();
  if (!found.font) return "hdsector: " + found.error;
  machine.video().SetRomFont(found.font);
  return {};
}

std::string CheckKeyList(const std::string& keys) {
  host::headless::HeadlessHost scratch;
  const std::string bad = host::headless::AddKeyList(scratch, keys);
  if (bad.empty()) return {};
  return "hdsector: --keys: '" + bad + "' is not a key";
}

std::string CheckPicturePath(const std::string& path) {
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return "hdsector: cannot write the picture: " + path + ": " + std::strerror(errno);
  }
  ::close(fd);
  if (!existed) ::unlink(path.c_str());
  return {};
}

int RunScreenshot(pc::Machine& machine, const Options& options,
                  const std::function<void()>& program) {
  program::Run binding(machine);
  host::headless::HeadlessHost host;
  host::headless::AddKeyList(host, options.keys);
  const int status = host::RunOnHost(machine, host, program);
  const std::string error =
      host::pixels::WritePng(options.screenshot, host::pixels::RenderScreen(machine));
  if (!error.empty()) {
    std::fprintf(stderr, "hdsector: cannot write the picture: %s\n", error.c_str());
    return 1;
  }
  return status;
}

std::string WindowRefusal() {
  const std::string missing = host::window::DisplayMissing();
  return missing.empty() ? missing : "hdsector: " + missing;
}

RunOutcome RunInWindow(pc::Machine& machine, const std::function<void()>& program) {
  program::Run binding(machine);
  RunOutcome outcome;
  try {
    host::window::WindowHost host("hdsector");
    outcome.status = host::RunOnHost(machine, host, program);
    // One that came after the program's last poll still ends the process by it.
    outcome.endingSignal = host.EndingSignal();
  } catch (const host::window::WindowUnavailable& e) {
    machine.SetHost(nullptr);
    std::fprintf(stderr, "hdsector: %s\n", e.what());
    outcome.status = 2;
  }
  return outcome;
}

}  // namespace cli
