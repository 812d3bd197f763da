// How long an idle pass may sleep, on a manual clock: the first moment the
// inactivity rule or the status line would act, and never a reading later
// or earlier than the rule itself acts.
#include "session/rest.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "platform/console/console.h"
#include "platform/process.h"
#include "run/runrecords.h"
#include "session/checks.h"
#include "session/sysoprows.h"

namespace {

constexpr uint16_t LOCAL_RUN = IO_LOCAL_OUT | IO_LOCAL_IN;
constexpr uint16_t REMOTE_RUN = 0x3F;
constexpr int FOREVER = plat::WAIT_FOREVER;

class Rest : public ::testing::Test {
protected:
  void SetUp() override {
    guard.clock(clock).fossil(fossil).console(screen);
    screen.standin(true);  // a sysop is there to see the status line
    comsetport(1);
    sysoprowsreset();
  }
  void TearDown() override {
    IoState = 0;
    LastKeySecond = 0;
    comsetport(0);
    configdefaults();
    sysoprowsreset();
  }

  testsupport::ManualClock clock;
  testsupport::FakeFossil fossil;
  plat::Console screen{25};
  testsupport::DoubleGuard guard;
};

// Milliseconds from the reading now until the reading t.
int msfrom(uint32_t now, uint32_t t) {
  testsupport::ManualClock c;
  c.set(now);
  return c.msuntil(t);
}

TEST_F(Rest, TheFirstMomentSomethingIsDue) {
  struct Case {
    const char* name;
    uint16_t io;
    bool chatting;
    int32_t timeout;
    int32_t lastkey;
    int16_t statusline;
    int64_t drawnat;  // the reading the status line was last drawn at, -1 never
    uint32_t now;
    int ms;
  } cases[] = {
      {"a local session, no status line", LOCAL_RUN, false, 180, 0, 0, -1, 500, FOREVER},
      {"a local session in the chat", LOCAL_RUN, true, 180, 0, 0, -1, 500, FOREVER},
      // 180 s are 3276 ticks exactly, and only a time past them ends it.
      {"the time-out from the start", REMOTE_RUN, false, 180, 0, 0, -1, 0, msfrom(0, 3277)},
      {"the time-out a while later", REMOTE_RUN, false, 180, 0, 0, -1, 3000, msfrom(3000, 3277)},
      {"after a key at second 100", REMOTE_RUN, false, 180, 100, 0, -1, 2000, msfrom(2000, 5097)},
      {"the chat makes no checks", REMOTE_RUN, true, 180, 0, 0, -1, 0, FOREVER},
      {"the time-out is past", REMOTE_RUN, false, 2, 0, 0, -1, 200, 0},
      {"a negative time-out ends at once", REMOTE_RUN, false, -5, 0, 0, -1, 10, 0},
      {"a time-out past what the clock reads", REMOTE_RUN, false, INT32_MAX, 0, 0, -1, 10, FOREVER},
      // Drawn in second 1 (readings 19 to 36): due at the first of second 2.
      {"the status line's next second", LOCAL_RUN, false, 180, 0, 1, 20, 25, msfrom(25, 37)},
      {"the status line in the chat", REMOTE_RUN, true, 180, 0, 1, 20, 25, msfrom(25, 37)},
      {"the status line never drawn", LOCAL_RUN, false, 180, 0, 1, -1, 25, 0},
      {"the status line due now, the time-out later", REMOTE_RUN, false, 180, 0, 1, -1, 25, 0},
      // Second 180 starts at reading 3276, second 181 at 3295.
      {"the time-out before the next second", REMOTE_RUN, false, 180, 0, 1, 3276, 3276, msfrom(3276, 3277)},
      {"the next second before the time-out", REMOTE_RUN, false, 180, 0, 1, 3250, 3251, msfrom(3251, 3258)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sysoprowsreset();
    IoState = c.io;
    InactivityTimeOut = c.timeout;
    LastKeySecond = c.lastkey;
    StatusLine = c.statusline;
    if (c.drawnat >= 0) {
      clock.set(static_cast<uint32_t>(c.drawnat));
      sysoprows(c.chatting);
    }
    clock.set(c.now);
    const uint64_t readings = clock.readings;
    EXPECT_EQ(restms(c.chatting), c.ms);
    EXPECT_EQ(clock.readings, readings);  // asking is no pass of the session
  }
}

// Over many keys and time-outs, the reading slept to is the very one at
// which the end-of-pass check first ends the session.
TEST_F(Rest, TheInactivityDeadlineIsTheChecksOwn) {
  IoState = REMOTE_RUN;
  for (int32_t timeout : {0, 1, 2, 7, 59, 180, 181, 999, 86400}) {
    for (int32_t lastkey : {0, 1, 3, 17, 100, 1234, 40000}) {
      InactivityTimeOut = timeout;
      LastKeySecond = lastkey;
      const double estimate = (static_cast<double>(lastkey) + timeout) * plat::TICKS_PER_SECOND;
      uint32_t t = 0;
      ASSERT_TRUE(firstreading(estimate, inactive, &t)) << timeout << " " << lastkey;
      EXPECT_TRUE(inactive(t)) << timeout << " " << lastkey;
      EXPECT_FALSE(inactive(t - 1)) << timeout << " " << lastkey;
      clock.set(t - 1);
      EXPECT_GT(restms(false), 0);
      clock.set(t);
      EXPECT_EQ(restms(false), 0);
    }
  }
}

TEST_F(Rest, TheStatusLinesDeadlineIsItsNextSecond) {
  StatusLine = 1;
  for (uint32_t drawn : {0u, 1u, 18u, 19u, 36u, 37u, 1000u, 65535u}) {
    sysoprowsreset();
    clock.set(drawn);
    sysoprows(false);
    uint32_t t = 0;
    ASSERT_TRUE(firstreading((statussecond() + 1.0) * plat::TICKS_PER_SECOND, statusdue, &t)) << drawn;
    EXPECT_TRUE(statusdue(t)) << drawn;
    EXPECT_FALSE(statusdue(t - 1)) << drawn;
    EXPECT_EQ(static_cast<int64_t>(t / plat::TICKS_PER_SECOND), statussecond() + 1) << drawn;
  }
}

// Nobody sees the status line of a headless door: its second wakes
// nothing, while the inactivity end still does.
TEST_F(Rest, AHeadlessDoorsStatusLineIsNeverDue) {
  screen.standin(false);
  StatusLine = 1;
  IoState = LOCAL_RUN;
  clock.set(20);
  sysoprows(false);
  clock.set(25);
  EXPECT_EQ(statusms(), FOREVER);
  EXPECT_EQ(restms(false), FOREVER);
  IoState = REMOTE_RUN;
  EXPECT_EQ(restms(false), msfrom(25, 3277));
  screen.standin(true);
  EXPECT_EQ(restms(false), msfrom(25, 37));
}

}  // namespace
