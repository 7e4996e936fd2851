#pragma once
// How an interactive host ends a run: it stops the program, by throwing
// pc::ProgramStopped, once, for the first of an ending signal, Ctrl+C or the host going
// away. The program then unwinds, finishing what it has in hand: its own requests must
// not stop it again.

#include <optional>

#include "host/deferred_signals.h"
#include "pc/host.h"

namespace host {

class Ending {
 public:
  // Stops the program unless it was stopped already; signal is the one the process is to
  // end by afterwards (SIGINT for Ctrl+C), 0 for none.
  void Stop(const char* why, int status, int signal = 0) {
    if (stop_) return;
    stop_.emplace(why, status);
    signal_ = signal;
    throw *stop_;
  }
  // An ending signal that arrived stops the program, with 128 + the signal.
  void StopForHeldSignal() {
    if (const int sig = HeldSignal(); sig != 0) Stop("ended by a signal", 128 + sig, sig);
  }
  bool Stopped() const { return stop_.has_value(); }
  // A stopped program that asks for input again is stopped again: there is no more input
  // for it (a stop that reached a destructor was dropped there).
  void StopAgain() const {
    if (stop_) throw *stop_;
  }
  // The signal that stopped the program, 0 when none did.
  int Signal() const { return signal_; }

 private:
  std::optional<pc::ProgramStopped> stop_;
  int signal_ = 0;
};

}  // namespace host
