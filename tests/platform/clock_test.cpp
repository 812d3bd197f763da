// The clock readers give the system clock they name in their own unit:
// each reading lies between two readings of that clock taken around it.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>

#include "platform/os/clock.h"

namespace {

int64_t nanoseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TEST(Clock, EachReaderGivesItsClockInItsUnit) {
  const struct {
    const char* what;
    clockid_t id;
    int64_t unit;  // nanoseconds
    int64_t (*read)();
  } cases[] = {
      {"steadyms", CLOCK_MONOTONIC, 1000000, [] { return static_cast<int64_t>(plat::steadyms()); }},
      {"coarsens", CLOCK_MONOTONIC_COARSE, 1, [] { return plat::coarsens(); }},
      {"wallclock", CLOCK_REALTIME, 1000000000, [] { return plat::clock().wallclock(); }},
  };
  for (const auto& c : cases) {
    const int64_t before = nanoseconds(c.id) / c.unit;
    const int64_t value = c.read();
    const int64_t after = nanoseconds(c.id) / c.unit;
    EXPECT_LE(before, value) << c.what;
    EXPECT_LE(value, after) << c.what;
  }
}

}  // namespace
