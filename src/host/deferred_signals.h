#pragma once
// Ending signals the hosts hold back: SIGINT, SIGTERM or SIGHUP is kept for the host to
// act on at the program's next poll or busy frame, so the program stops between two disk
// requests and main can still print what the user must read; a second one while the
// first is held ends the process at once. The hosts' signal handlers call these.

#include <signal.h>

namespace host {

inline constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IsDeferredSignal(int sig);

// From a signal handler (async-signal-safe): holds sig, or false when one is held already
// and the process is to end now.
bool HoldSignal(int sig);
// The signal held, 0 when none.
int HeldSignal();
// A new host starts with none held.
void ForgetHeldSignal();

}  // namespace host
