// A clock for tests: the ticks are set and advanced by the test, and a
// pause only moves them on, so timing rules run without waiting.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace plat {

class ManualClock : public Clock {
public:
  uint32_t ticks() override;
  void pause(unsigned ms) override;
  void set(uint32_t ticks);
  void advance(uint32_t ticks);
  // Milliseconds paused in all, for tests that check a wait happened.
  uint64_t pausedms() const { return pausedms_; }

private:
  double ticks_ = 0;
  uint64_t pausedms_ = 0;
};

}  // namespace plat
