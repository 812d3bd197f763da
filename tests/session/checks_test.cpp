/*
 * Drives the end-of-pass check with a manual clock and a fake port, and looks at whether it ends
 * the session. Tests hand pass() a tick and a key. The last key's second is global and carries
 * over from pass to pass, so a key in one pass moves the time-out that later passes meet. Ticks
 * run at 18.2 a second.
 */
#include "session/checks.h"

#include <gtest/gtest.h>

#include "door/comport.h"
#include "door/route.h"
#include "run/runrecords.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "session/session.h"

namespace {

constexpr uint16_t LOCAL_RUN = IO_LOCAL_OUT | IO_LOCAL_IN;
constexpr uint16_t REMOTE_RUN = 0x3F;

class EndOfPass : public ::testing::Test {
protected:
  void SetUp() override {
    guard.clock(clock).fossil(fossil);
    IoState = REMOTE_RUN;
    LastKeySecond = 0;
    InactivityTimeOut = 180;
    SessionState = SS_EDIT;
    CallerKey = KEY_NONE;
  }
  // These globals outlive the fixture, so they are put back for whichever test runs next.
  void TearDown() override {
    IoState = 0;
    configdefaults();
    SessionState = SS_END;
  }

  // One pass at the given tick with the given key; whether it ended.
  bool pass(uint32_t ticks, int16_t key) {
    clock.set(ticks);
    CallerKey = key;
    // An earlier pass may have left SS_END here, which would read as an end of this one.
    SessionState = SS_EDIT;
    endofpass();
    return SessionState == SS_END;
  }

  testsupport::ManualClock clock;
  testsupport::FakeFossil fossil;
  // Declared last, so it is destroyed before the clock and the fossil it was handed.
  testsupport::DoubleGuard guard;
};

struct IdleCase {
  const char* what;
  uint16_t io;
  int32_t timeout;
  uint32_t ticks;  // of a pass without a key, none since the start
  bool ends;
};

TEST_F(EndOfPass, InactivityAgainstTheTimeOut) {
  // 3276 ticks are exactly 180 seconds: only a time strictly past ends it.
  const IdleCase cases[] = {
      {"exactly the time-out", REMOTE_RUN, 180, 3276, false},
      {"a tick past it", REMOTE_RUN, 180, 3277, true},
      {"local run, an hour idle", LOCAL_RUN, 180, 65520, false},
      {"port open without a caller", 0x19, 180, 65520, false},
      {"negative time-out, first pass", REMOTE_RUN, -1, 0, true},
      {"zero time-out, first tick", REMOTE_RUN, 0, 1, true},
      {"zero time-out, at the start", REMOTE_RUN, 0, 0, false},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.what);
    IoState = c.io;
    InactivityTimeOut = c.timeout;
    LastKeySecond = 0;
    EXPECT_EQ(pass(c.ticks, KEY_NONE), c.ends);
  }
}

TEST_F(EndOfPass, KeysRestartTheIdleTime) {
  // A key in second 100 (tick 1829 is 100.49 s) counts from second 100.
  EXPECT_FALSE(pass(1829, 'x'));
  EXPECT_EQ(LastKeySecond, 100);
  // 280 * 18.2 is tick 5096, exactly 180 seconds after the key's second; 5097 is the first tick
  // past it.
  EXPECT_FALSE(pass(static_cast<uint32_t>(280 * 18.2), KEY_NONE));
  EXPECT_TRUE(pass(static_cast<uint32_t>(280 * 18.2) + 1, KEY_NONE));
}

TEST_F(EndOfPass, AKeyEveryHundredSecondsKeepsTheCallerOn) {
  // The idle time never exceeds 100 seconds, while the run as a whole goes on for 1950, far past
  // the 180 allowed.
  for (uint32_t second = 0; second < 2000; second += 50) {
    uint32_t ticks = static_cast<uint32_t>(second * 18.2);
    ASSERT_FALSE(pass(ticks, (second % 100 == 0) ? int16_t{'a'} : KEY_NONE)) << second;
  }
}

TEST_F(EndOfPass, TheZeroAfterAChatCountsAsAKey) {
  // 600 idle seconds would end this pass if the 0 were taken for no key.
  EXPECT_FALSE(pass(static_cast<uint32_t>(600 * 18.2), 0));
  EXPECT_EQ(LastKeySecond, 600);
  EXPECT_FALSE(pass(static_cast<uint32_t>(700 * 18.2), KEY_NONE));
}

TEST_F(EndOfPass, LostCarrierEndsThePassEvenWithAKey) {
  fossil.carrier = false;
  EXPECT_TRUE(pass(10, 'a'));
  // A local run never asks the port.
  IoState = LOCAL_RUN;
  fossil.calls.clear();
  EXPECT_FALSE(pass(10, KEY_NONE));
  EXPECT_TRUE(fossil.calls.empty());
}

}  // namespace
