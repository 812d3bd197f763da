// Clock: ticks since the program started, 18.2 a second, and a pause; and
// the time of day, for the log's time stamps.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr double TICKS_PER_SECOND = 18.2;

class Clock {
public:
  virtual ~Clock() = default;
  virtual uint32_t ticks() = 0;
  virtual void pause(unsigned ms) = 0;
  // Seconds since 1970-01-01 00:00 UTC. A double that sets only the
  // ticks keeps the real time of day.
  virtual int64_t wallclock();
};

Clock& clock();
void setclock(Clock* c);

}  // namespace plat
