/*
 * Counts time in fractional ticks, cut to whole ones when read.
 */
#include "platform/manualclock.h"

namespace plat {

uint32_t ManualClock::ticks() { return static_cast<uint32_t>(ticks_); }

void ManualClock::pause(unsigned ms) {
  pausedms_ += ms;
  // Dividing by 1000.0 keeps the fraction, so short pauses add up.
  ticks_ += ms * TICKS_PER_SECOND / 1000.0;
}

void ManualClock::set(uint32_t ticks) { ticks_ = ticks; }
void ManualClock::advance(uint32_t ticks) { ticks_ += ticks; }

}  // namespace plat
