// The session at rest: each deadline is the first clock reading at which
// the very rule that acts on it would act, so sleeping until then changes
// no timing rule of the session.
#include "session/rest.h"

#include <cstdint>

#include "door/comport.h"
#include "platform/console/console.h"
#include "platform/os/clock.h"
#include "platform/process.h"
#include "run/runrecords.h"
#include "session/checks.h"
#include "session/sysoprows.h"

namespace {

// The estimates are within a reading or two of the truth.
constexpr int SEARCH_STEPS = 8;

int msto(double estimate, bool (*due)(uint32_t)) {
  uint32_t reading = 0;
  return firstreading(estimate, due, &reading) ? plat::clock().msuntil(reading) : plat::WAIT_FOREVER;
}

}  // namespace

bool firstreading(double estimate, bool (*due)(uint32_t), uint32_t* reading) {
  if (estimate >= static_cast<double>(UINT32_MAX)) return false;
  uint32_t t = estimate <= 0 ? 0 : static_cast<uint32_t>(estimate);
  for (int i = 0; i < SEARCH_STEPS && t > 0 && due(t - 1); ++i) --t;
  for (int i = 0; i < SEARCH_STEPS && !due(t); ++i) {
    if (t == UINT32_MAX) return false;
    ++t;
  }
  if (!due(t)) return false;
  *reading = t;
  return true;
}

int restms(bool chatting) {
  int ms = plat::WAIT_FOREVER;
  if (!chatting && (IoState & IO_CARRIER) != 0) {
    const double end = (static_cast<double>(LastKeySecond) + InactivityTimeOut) *
                       plat::TICKS_PER_SECOND;
    ms = plat::soonerwait(ms, msto(end, inactive));
  }
  return plat::soonerwait(ms, statusms());
}

int statusms() {
  // Nobody sees the status line of a headless door: it wakes nothing.
  if (StatusLine == 0 || !plat::console().keyboard()) return plat::WAIT_FOREVER;
  const double next = (statussecond() + 1.0) * plat::TICKS_PER_SECOND;
  return msto(next, statusdue);
}
