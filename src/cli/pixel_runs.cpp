/*
 * Runs the program on a headless host, ending in a PNG of the screen, or in a desktop window, and
 * offers checks to make before either. The checks return a message ready to show, empty when all
 * is well; the runs print their failures on stderr themselves and return a status. Each run keeps
 * a program::Run bound to the caller's machine until it returns.
 */
#include "cli/pixel_runs.h"

#include <cstdio>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/headless/key_list.h"
#include "host/pixels/png_file.h"
#include "host/pixels/rom_font_file.h"
#include "host/run_on_host.h"
#include "host/window/window_host.h"
#include "program/program.h"
#include "storage/trusted_paths.h"

namespace cli {

std::string InstallRomFont(pc::Machine& machine) {
  host::pixels::RomFontFile found = host::pixels::FindRomFont();
  if (!found.font) return "hdsector: " + found.error;
  machine.video().SetRomFont(found.font);
  return {};
}

std::string CheckKeyList(const std::string& keys) {
  // A throwaway host takes the keys, so they are judged by the same parser that RunScreenshot
  // uses.
  host::headless::HeadlessHost scratch;
  const std::string bad = host::headless::AddKeyList(scratch, keys);
  if (bad.empty()) return {};
  return "hdsector: --keys: '" + ShownText(bad) + "' is not a key";
}

std::string CheckPicturePath(const std::string& path) {
  // As the picture will be written: beside the file the name leads to, through a file made
  // new there. Nothing at path is touched.
  const std::string failure = storage::ReplaceFile(path, {}, /*trial=*/true);
  return failure.empty() ? failure : "hdsector: cannot write the picture: " + failure;
}

int RunScreenshot(pc::Machine& machine, const Options& options,
                  const std::function<void()>& program) {
  program::Run binding(machine);
  host::headless::HeadlessHost host;
  // The returned bad word is dropped here, so the list must have passed CheckKeyList first.
  host::headless::AddKeyList(host, options.keys);
  const int status = host::RunOnHost(machine, host, program);
  std::vector<uint8_t> png;
  std::string error = host::pixels::EncodePng(host::pixels::RenderScreen(machine), png);
  if (error.empty()) error = storage::ReplaceFile(options.screenshot, png);
  if (!error.empty()) {
    std::fprintf(stderr, "hdsector: cannot write the picture: %s\n", error.c_str());
    // A picture that cannot be written overrides the program's own status.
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
    // The machine outlives the host, which is gone by now, so no pointer to it may stay behind.
    machine.SetHost(nullptr);
    std::fprintf(stderr, "hdsector: %s\n", e.what());
    outcome.status = 2;
  }
  return outcome;
}

}  // namespace cli
