// Clock: ticks since the program started, 18.2 a second, and a pause.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr double TICKS_PER_SECOND = 18.2;

class Clock {
public:
  virtual ~Clock() = default;
  virtual uint32_t ticks() = 0;
  virtual void pause(unsigned ms) = 0;
};

Clock& clock();
void setclock(Clock* c);

}  // namespace plat
