#include "platform/clock.h"

#include <cerrno>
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

Clock& clock() { return *current; }
void setclock(Clock* c) { current = c ? c : &real; }

}  // namespace plat
