#pragma once
// The rescue on the screen: what it has rescued and found bad, its pass, position, rate
// and time left, and a bar of the whole disk that fills in; " 结束 " or Esc stops it after
// the read in hand. At the end, what was rescued and where the map is, until Enter, Esc or
// " 离开 ".

#include "app/transfers/rescue.h"

namespace app {

RescueOutcome RescueScreen(const RescueJob& job);

// The exit status of a rescue: 0 every sector rescued, 1 some bad or not tried yet (a run
// stopped short), 2 refused or failed.
int RescueExitStatus(const RescueOutcome& outcome);

}  // namespace app
