#pragma once
// What presents the PC to a person or a test. The machine calls the host on every input
// poll; the host feeds input in, presents frames, and may wait when the program idles.

#include <cstdint>

#include "door/door.h"

namespace pc {

class Machine;

enum class PollKind : uint8_t { Keyboard, Port60, Mouse };

class Host {
 public:
  virtual ~Host() = default;
  // idleStreak counts the polls in a row that found nothing new; a host may block briefly
  // for input once it is large. The host stops the program by throwing ProgramStopped.
  virtual void Poll(Machine& machine, PollKind kind, uint32_t idleStreak) = 0;
  // The program is about to end normally; present the last frame.
  virtual void Flush(Machine&) {}
  // The program is at work without polling (a run of disk requests, console output): a
  // host may present a frame and look at its input here, keeping what it reads for the
  // program's next poll. Called at most ~60 times a second, between requests, after every
  // written sector was made durable; it may stop the program by throwing ProgramStopped.
  virtual void Busy(Machine&) {}
};

}  // namespace pc
