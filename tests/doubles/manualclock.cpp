#include "doubles/manualclock.h"

#include <climits>
#include <cmath>

namespace testsupport {

uint32_t ManualClock::ticks() {
  ++readings;
  if (onticks) onticks();
  ticks_ += step;
  return static_cast<uint32_t>(ticks_);
}

void ManualClock::pause(unsigned ms) {
  if (record) pauses.push_back(ms);
  pausedms_ += ms;
  if (pausemoves) ticks_ += ms * plat::TICKS_PER_SECOND / 1000.0;
  if (onpause) onpause(ms);
}

int ManualClock::msuntil(uint32_t tick) {
  const double left = (tick - ticks_) * 1000.0 / plat::TICKS_PER_SECOND;
  if (left <= 0) return 0;
  const int ms = left >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(left));
  return sleepms >= 0 && ms > sleepms ? sleepms : ms;
}

void ManualClock::set(uint32_t ticks) { ticks_ = ticks; }
void ManualClock::advance(uint32_t ticks) { ticks_ += ticks; }

uint64_t ManualClock::pausedms() const { return pausedms_; }

}  // namespace testsupport
