// The idle wait takes the sooner of its deadlines: one due now is never
// put off by a later one, and "forever" gives way to any time.
#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/process.h"

namespace {

constexpr int FOREVER = plat::WAIT_FOREVER;

TEST(WaitOrder, TheSoonerOfTwoWaits) {
  const struct {
    int a, b, sooner;
  } cases[] = {
      {0, 500, 0},          {500, 0, 0},         {0, FOREVER, 0},   {FOREVER, 0, 0},
      {1, 2, 1},            {2, 1, 1},           {7, 7, 7},         {FOREVER, 40, 40},
      {40, FOREVER, 40},    {FOREVER, FOREVER, FOREVER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::soonerwait(c.a, c.b), c.sooner) << c.a << " and " << c.b;
  }
}

}  // namespace
