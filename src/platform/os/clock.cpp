#include "platform/os/clock.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

double seconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The BIOS count starts with the program: read once while it starts up.
const double started = seconds();

class RealClock : public Clock {
public:
  uint32_t ticks() override {
    return static_cast<uint32_t>((seconds() - started) * TICKS_PER_SECOND);
  }

  int msuntil(uint32_t tick) override {
    const double left = (tick / TICKS_PER_SECOND - (seconds() - started)) * 1000.0;
    if (left <= 0) return 0;
    return left >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(left));
  }

  void pause(unsigned ms) override {
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left;
    // A signal that we survive only shortens the nap; sleep the rest.
    while (::nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
  }
};

RealClock real;
Clock* current = &real;

}  // namespace

int64_t Clock::wallclock() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

int64_t coarsens() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint64_t steadyms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

Clock& clock() { return *current; }
void setclock(Clock* c) { current = c ? c : &real; }

int soonerwait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace plat
