#include "host/run_on_host.h"

namespace host {

int RunOnHost(pc::Machine& machine, pc::Host& host, const std::function<void()>& program) {
  machine.SetHost(&host);
  int status = 0;
  try {
    program();
    host.Flush(machine);
  } catch (const pc::ProgramStopped& stop) {
    status = stop.exitStatus;
  }
  machine.SetHost(nullptr);
  // On every way out, before the process may end by a signal: written sectors durable.
  machine.SyncDisks();
  return status;
}

}  // namespace host
