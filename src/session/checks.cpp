// The end-of-pass checks: a caller whose line has dropped, or who has typed
// nothing for longer than InactivityTimeOut, is let go without a warning.
// A local session (no carrier when the port was opened) is never ended
// here.
#include "session/checks.h"

#include "door/comport.h"
#include "door/route.h"
#include "platform/os/clock.h"
#include "platform/line/fossil.h"
#include "run/runrecords.h"
#include "session/session.h"

int32_t LastKeySecond = 0;

bool inactive(uint32_t now) {
  if ((IoState & IO_CARRIER) == 0) return false;
  // Fractions of a second count against the whole seconds of the
  // time-out, and only a time strictly past it ends the session.
  double idle = now / plat::TICKS_PER_SECOND - LastKeySecond;
  return idle > InactivityTimeOut;
}

void endofpass() {
  uint32_t now = plat::clock().ticks();
  bool remote = (IoState & IO_CARRIER) != 0;

  const bool dropped = remote && (comstatus() & plat::ST_CARRIER) == 0;
  if (dropped) {
    SessionState = SS_END;
    // Alt-H or Alt-Q named the end ahead of us.
    if (SessionEnd == END_NONE) SessionEnd = comstalled() ? END_STALLED : END_CARRIER;
  }

  if (CallerKey != KEY_NONE) {
    LastKeySecond = static_cast<int32_t>(now / plat::TICKS_PER_SECOND);
  } else if (inactive(now)) {
    SessionState = SS_END;
    if (!dropped) SessionEnd = END_INACTIVE;
  }
}
