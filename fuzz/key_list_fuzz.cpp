// The --keys list fed arbitrary text. The check made before any disk is opened refuses
// exactly the lists the feeder cannot take, naming the word; a list it takes drives the
// whole program on a small disk (the first sectors of the demo disk), which must end once
// the keys run out, whatever screens, dialogs and writes they led to.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "cli/command_line.h"
#include "cli/demo_disk.h"
#include "cli/pixel_runs.h"
#include "host/headless/headless_host.h"
#include "host/headless/key_list.h"
#include "pc/machine.h"
#include "program/program.h"
#include "storage/disk_memory.h"

namespace {

constexpr uint64_t kDiskSectors = 4096;

// Drive C: of the runs, so that a save the keys ask for lands in a scratch directory,
// removed at the end. Never destroyed: the removal runs after static objects are gone.
const std::string& ScratchDirectory() {
  static const std::string* const dir = [] {
    auto* t = new std::string("/tmp/hdsector-key-list-fuzz-XXXXXX");
    if (::mkdtemp(t->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDirectory(), ec);
    });
    return t;
  }();
  return *dir;
}

std::vector<uint8_t> SmallDemoDisk() {
  std::vector<uint8_t> bytes(kDiskSectors * 512);
  for (const cli::DemoSector& s : cli::DemoDiskSectors()) {
    if (s.lba < kDiskSectors) std::copy(s.bytes.begin(), s.bytes.end(), &bytes[s.lba * 512]);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string keys(reinterpret_cast<const char*>(data), size);
  const std::string refusal = cli::CheckKeyList(keys);
  host::headless::HeadlessHost host;
  const std::string bad = host::headless::AddKeyList(host, keys);
  if (refusal !=
      (bad.empty() ? "" : "hdsector: --keys: '" + cli::ShownText(bad) + "' is not a key")) {
    __builtin_trap();
  }
  if (!bad.empty()) return 0;

  static const std::vector<uint8_t> disk = SmallDemoDisk();
  pc::Machine machine;
  program::Run binding(machine);
  machine.dosDrives().driveC = ScratchDirectory();
  machine.AttachDisk(std::make_unique<storage::MemoryDisk>(disk, false));
  machine.SetHost(&host);
  try {
    app::ProgramMain();
  } catch (const pc::ProgramStopped&) {
    // The keys ran out, or they ended the program.
  }
  machine.SetHost(nullptr);
  return 0;
}
