// The end-of-pass checks end to end: an idle caller and a dropped line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using hostwriter::Host;
using Clock = std::chrono::steady_clock;

const std::string PROMPT_TEXT = "Enter area-number@msg-count [? = List] : ";

Host onearea() {
  Host h = e2e::testhost({e2e::area("General", 4)}, 0x04);
  h.maxMsgAreas = 16;
  h.lastCombCallers = 2;
  return h;
}

// A copy of the door with a KELDRAN.INI of its own beside it.
struct TimedDoor {
  std::string dir;
  DoorRun run;
  explicit TimedDoor(const std::string& ini) {
    dir = e2e::tempdir("checks");
    EXPECT_TRUE(hostwriter::write(onearea(), dir + "/host"));
    run.exe = e2e::copydoor(dir);
    std::ofstream(dir + "/KELDRAN.INI") << ini;
    run.hostdir = dir + "/host";
    run.line = Line::Pty;
    run.port = 1;
  }
  std::vector<uint8_t> lastcomb() const { return hostwriter::readfile(dir + "/host/LASTCOMB.BBS"); }
};

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

TEST(ChecksE2E, AnIdleCallerIsLetGoAfterTheTimeOut) {
  TimedDoor door("InactivityTimeOut=2\n");
  Clock::time_point start = Clock::now();
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  // Still there a little before the two seconds are up.
  door.run.drain(1500 - static_cast<int>(seconds(start) * 1000));
  EXPECT_EQ(door.run.wait(0), -1);
  EXPECT_EQ(door.run.wait(3000), 0);
  EXPECT_GT(seconds(start), 2.0);
  EXPECT_TRUE(door.run.callerclosed());
}

TEST(ChecksE2E, AKeyEverySecondKeepsTheCallerOn) {
  TimedDoor door("InactivityTimeOut=2\n");
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  door.run.sendcaller("\r");
  ASSERT_TRUE(door.run.waitcaller(PROMPT_TEXT));
  // Letters are keys the prompt ignores, but they are keys.
  for (int i = 0; i < 4; ++i) {
    door.run.drain(1000);
    ASSERT_EQ(door.run.wait(0), -1) << "ended after " << i << " s";
    door.run.sendcaller("x");
  }
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0);
}

TEST(ChecksE2E, ADroppedLineEndsTheSession) {
  TimedDoor door("");
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  door.run.sendcaller("\r");
  ASSERT_TRUE(door.run.waitcaller(PROMPT_TEXT + std::string(25, ' ') + "\r" + PROMPT_TEXT));
  std::vector<uint8_t> before = door.lastcomb();
  // The caller hangs up in the middle of a command.
  const size_t mark = door.run.caller().size();
  door.run.sendcaller("1@0");
  // Its echo shows the door has the command line it must leave undone.
  for (int waited = 0; waited < 5000 && door.run.caller().find("1@0", mark) == std::string::npos; waited += 20)
    door.run.drain(20);
  ASSERT_NE(door.run.caller().find("1@0", mark), std::string::npos) << door.run.caller().substr(mark);
  door.run.closecaller();
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  EXPECT_EQ(door.lastcomb(), before);
}

}  // namespace
