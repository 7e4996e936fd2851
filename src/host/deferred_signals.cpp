/*
 * Keeps one ending signal in a flag that a handler sets and the host reads and clears, 0 meaning
 * that none is held.
 */
#include "host/deferred_signals.h"

#include <algorithm>
#include <iterator>

namespace host {

namespace {

volatile sig_atomic_t gHeld = 0;

}  // namespace

bool IsDeferredSignal(int sig) {
  return std::find(std::begin(kDeferredSignals), std::end(kDeferredSignals), sig) !=
         std::end(kDeferredSignals);
}

bool HoldSignal(int sig) {
  if (gHeld != 0) return false;
  gHeld = sig;
  return true;
}

int HeldSignal() {
  return gHeld;
}

void ForgetHeldSignal() {
  gHeld = 0;
}

}  // namespace host
