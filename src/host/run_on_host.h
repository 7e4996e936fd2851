#pragma once
// What every run of the program on a host shares, whichever host it is.

#include <functional>

#include "pc/host.h"
#include "pc/machine.h"

namespace host {

// Runs program with host presenting the machine, the last frame presented when it ends
// normally; then the host is let go and every written sector made durable (before the
// caller may end the process by a signal). The exit status a host that stopped the
// program gave, else 0.
int RunOnHost(pc::Machine& machine, pc::Host& host, const std::function<void()>& program);

}  // namespace host
