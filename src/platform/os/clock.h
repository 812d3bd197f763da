// Clock: ticks since the program started, 18.2 a second, and a pause; and
// the time of day, for the log's time stamps. Beside it, a coarse steady
// count for throttles that need no more than a few milliseconds.
#pragma once

#include <cstdint>

namespace plat {

inline constexpr double TICKS_PER_SECOND = 18.2;

class Clock {
public:
  virtual ~Clock() = default;
  virtual uint32_t ticks() = 0;
  virtual void pause(unsigned ms) = 0;
  // Milliseconds from now until ticks() reaches tick, rounded up; 0 when
  // it has. For waits that end when something is due.
  virtual int msuntil(uint32_t tick) = 0;
  // Seconds since 1970-01-01 00:00 UTC. A double that sets only the
  // ticks keeps the real time of day.
  virtual int64_t wallclock();
};

Clock& clock();
void setclock(Clock* c);

// Nanoseconds on the kernel's coarse monotonic clock: read without
// entering the kernel, a millisecond or four of resolution. For looks at a
// descriptor that are spaced out (at most one a millisecond), never for a
// rule of the DOS door's timing.
int64_t coarsens();

// Milliseconds on the system's monotonic clock: the time a caller's bytes
// came, for the key decoder's hold of a lone ESC (keydecoder.h).
uint64_t steadyms();

// The sooner of two waits in milliseconds, either of them -1 (no end).
int soonerwait(int a, int b);

}  // namespace plat
