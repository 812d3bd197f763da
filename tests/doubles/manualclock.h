// A clock for tests: the ticks are set and advanced by the test, and a
// pause only moves them on, so timing rules run without waiting.
//
// For whole sessions run in-process: the session reads the clock once a
// pass, so each reading can move the clock on by step ticks, readings
// counts the passes, and onticks (run at each reading, before it is
// answered) is where a script answers what the door now waits for.
// onpause lets a test act during a wait, without the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/clock.h"

namespace testsupport {

class ManualClock : public plat::Clock {
public:
  uint32_t step = 0;        // ticks each reading moves the clock on
  bool pausemoves = true;   // a pause moves the clock by its length
  bool record = true;       // off: pauses stays empty, pausedms still counts
  uint64_t readings = 0;
  std::vector<unsigned> pauses;  // the length of every pause, in order
  std::function<void()> onticks;
  std::function<void(unsigned ms)> onpause;
  // This clock stands still while the door sleeps on a descriptor: a
  // sleep to a moment on it is cut to this many real milliseconds, so the
  // door looks again, reads the clock, and finds it moved (-1: the whole
  // time it says, for tests that read the answer itself).
  int sleepms = -1;

  uint32_t ticks() override;
  void pause(unsigned ms) override;
  // From the clock as it stands; not a reading. At most sleepms.
  int msuntil(uint32_t tick) override;
  void set(uint32_t ticks);
  void advance(uint32_t ticks);
  // Milliseconds paused in all, for tests that check a wait happened.
  uint64_t pausedms() const;

private:
  double ticks_ = 0;
  uint64_t pausedms_ = 0;
};

}  // namespace testsupport
