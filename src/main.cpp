// hdsector: the command line, the machine and the host.

#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "cli/command_line.h"  // disk opening (cli)
#include "cli/disk_opening.h"  // disk opening (cli)
#include "pc/machine.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("hdsector %s\n", HDSECTOR_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(cli::UsageText().c_str(), stdout);  // disk opening (cli)
      return 0;
    }
  }
  // ---- disk opening (cli): before anything takes the full screen ----
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine(argc, argv);
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\nTry 'hdsector --help'.\n", parsed.error.c_str());
    return 2;
  }
  pc::Machine machine;
  const cli::DiskOpening opened = cli::OpenDisks(parsed.options, machine);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  for (const std::string& notice : opened.notices) std::fprintf(stderr, "%s\n", notice.c_str());
  // ---- end of disk opening ----

  std::fprintf(stderr, "hdsector: no terminal host in this build yet\n");
  return 2;
}
