// An idle door sleeps until something is due, and no longer: the caller
// who types nothing is let go in the very second the inactivity rule
// names, and a caller who hangs up while the door sleeps is noticed at
// once, not at the next deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using Clock = std::chrono::steady_clock;

const std::string PROMPT_TEXT = "Enter area-number@msg-count [? = List] : ";

// A copy of the door with a KELDRAN.INI of its own, at its prompt.
struct IdleDoor {
  std::string dir;
  DoorRun run;
  Clock::time_point started;
  IdleDoor(Line line, const std::string& ini, bool terminal = false) {
    dir = e2e::tempdir("idle");
    hostwriter::Host h = e2e::testhost({e2e::area("General", 4)}, 0x00);
    h.maxMsgAreas = 16;
    h.lastCombCallers = 2;
    EXPECT_TRUE(hostwriter::write(h, dir + "/host"));
    run.exe = e2e::copydoor(dir);
    std::ofstream(dir + "/KELDRAN.INI") << ini;
    run.hostdir = dir + "/host";
    run.line = line;
    run.port = 1;
    run.sysopTerminal = terminal;
    // The door's clock starts after this, as close to it as a new process can.
    started = Clock::now();
    run.start();
  }
  bool atprompt() {
    if (!run.waitcaller("End of List  ")) return false;
    run.sendcaller("\r");
    return run.waitcaller(PROMPT_TEXT + std::string(25, ' ') + "\r" + PROMPT_TEXT);
  }
  double since() const { return std::chrono::duration<double>(Clock::now() - started).count(); }
};

// The key comes half a second into a second of the door's clock, so the
// second it counts from is that one; the door must end in the first pass
// past InactivityTimeOut seconds after it, within its first clock tick.
TEST(IdleE2E, AnIdleCallerIsLetGoInTheSecondTheRuleNames) {
  constexpr int TIMEOUT = 2;
  IdleDoor door(Line::Socket, "InactivityTimeOut=" + std::to_string(TIMEOUT) + "\n");
  ASSERT_TRUE(door.atprompt());
  const double keyat = std::floor(door.since()) + 1.5;
  std::this_thread::sleep_for(std::chrono::duration<double>(keyat - door.since()));
  door.run.sendcaller("1");  // a digit: echoed, and a key of the pass
  ASSERT_TRUE(door.run.waitcaller(PROMPT_TEXT + "1"));
  const double second = std::floor(keyat);
  // Asleep until then: neither ended early ...
  door.run.drain(static_cast<int>((second + TIMEOUT - door.since()) * 1000) - 100);
  EXPECT_EQ(door.run.wait(0), -1) << "ended at " << door.since() << " s";
  // ... nor later than the second after the one named.
  EXPECT_EQ(door.run.wait(3000), 0);
  const double ended = door.since();
  EXPECT_GT(ended, second + TIMEOUT);
  EXPECT_LT(ended, second + TIMEOUT + 0.9);
  EXPECT_TRUE(door.run.callerclosed());
}

// With the time-out far off and no status line, nothing is due for three
// minutes: only the hang-up itself can wake the door.
TEST(IdleE2E, AHangUpWakesASleepingDoor) {
  struct Case {
    Line line;
    bool terminal;  // the sysop's terminal, watched in the same wait
  } cases[] = {{Line::Socket, false}, {Line::Socket, true}, {Line::Pty, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line == Line::Socket ? "socket" : "pty") + (c.terminal ? ", terminal" : ""));
    IdleDoor door(c.line, "InactivityTimeOut=180\n", c.terminal);
    ASSERT_TRUE(door.atprompt());
    door.run.drain(300);  // asleep at the prompt
    door.run.closecaller();
    const double hungup = door.since();
    EXPECT_EQ(door.run.wait(5000), 0);
    EXPECT_LT(door.since() - hungup, 5.0);
  }
}

}  // namespace
