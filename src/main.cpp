// hdsector: the command line, the machine and the host.

#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("hdsector %s\n", HDSECTOR_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: hdsector [--help] [--version]\n");
      return 0;
    }
  }
  std::fprintf(stderr, "hdsector: no terminal host in this build yet\n");
  return 2;
}
