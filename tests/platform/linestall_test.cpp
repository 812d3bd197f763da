// A caller who stays connected but reads nothing: the FOSSIL adapter on a
// real socket whose other end is never read, with the platform clock set by
// the test. The stall rule ends every wait for room, and the wait hook is
// asked in each one.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/manualclock.h"
#include "platform/os/clock.h"
#include "platform/line/fossil.h"
#include "support_lib/doorrun.h"

namespace {

using namespace std::chrono_literals;

// Clock ticks of the stall bound: the first count of them that is a stall.
const uint32_t BOUND = static_cast<uint32_t>(plat::LINE_STALL_SECONDS * plat::TICKS_PER_SECOND + 0.999);

// What the test's hook sees and does; the hook is a plain function.
struct HookScript {
  int calls = 0;
  std::function<bool(int call)> act;
};
HookScript* script = nullptr;
bool scripted() {
  ++script->calls;
  return script->act ? script->act(script->calls) : false;
}

class StalledLine : public ::testing::Test {
protected:
  void SetUp() override {
    e2e::unsetlines();
    clock.sleepms = 5;
    guard.clock(clock);
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    int small = 4096;
    ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    setenv("KELDRAN_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
    ASSERT_EQ(cominit(), 1);
    script = &hook;
  }
  void TearDown() override {
    plat::setlinewait(nullptr);
    script = nullptr;
    // A caller who is gone lets every drain end.
    if (caller >= 0) close(caller);
    comdeinit();
    close(door);
    unsetenv("KELDRAN_COM1");
  }
  // The caller stops reading: the socket and then the layer fill up.
  void fill() {
    while (plat::fossil().status(0) & plat::ST_OUT_ROOM) plat::fossil().transmit(0, 'x');
    ASSERT_TRUE(plat::fossil().outpending());
  }
  // The caller reads all there is, as one who comes back.
  size_t readall() {
    size_t got = 0;
    char buf[4096];
    for (;;) {
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) break;
      ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }
  bool carrier() { return (comstatus() & plat::ST_CARRIER) != 0; }

  testsupport::ManualClock clock;
  HookScript hook;
  int caller = -1;
  int door = -1;
  testsupport::DoubleGuard guard;
};

TEST_F(StalledLine, NoByteTakenForTheBoundIsALostCarrier) {
  clock.set(100);
  fill();
  // A status of the full line holds it to the stall rule as a wait does.
  clock.set(100 + BOUND - 1);
  EXPECT_TRUE(carrier());
  EXPECT_TRUE(plat::fossil().outpending());
  clock.set(100 + BOUND);
  EXPECT_FALSE(carrier());
  EXPECT_FALSE(plat::fossil().outpending());  // nothing of it can reach anyone
  clock.set(100);
  EXPECT_FALSE(carrier()) << "a stalled line stays lost";
  computc('Z');  // takes nothing and does not wait
  EXPECT_FALSE(plat::fossil().outpending());
}

TEST_F(StalledLine, EachByteTakenStartsTheBoundAgain) {
  fill();
  clock.set(BOUND - 1);
  EXPECT_TRUE(carrier());
  // The caller reads once, late: the line takes bytes again.
  EXPECT_GT(readall(), 0u);
  EXPECT_TRUE(carrier());
  fill();
  clock.set(2 * BOUND - 2);
  EXPECT_TRUE(carrier()) << "counted from the last byte taken";
  clock.set(2 * BOUND - 1);
  EXPECT_FALSE(carrier());
}

TEST_F(StalledLine, OutputThatStartsToWaitLaterIsTimedFromThen) {
  // The line took its last byte long ago; nothing waited since.
  plat::fossil().transmit(0, 'a');
  plat::fossil().flush();
  EXPECT_EQ(readall(), 1u);
  clock.set(10 * BOUND);
  fill();
  clock.set(11 * BOUND - 1);
  EXPECT_TRUE(carrier());
  clock.set(11 * BOUND);
  EXPECT_FALSE(carrier());
}

TEST_F(StalledLine, TheHookIsAskedInEachWaitAndOnlyThen) {
  plat::setlinewait(scripted);
  plat::fossil().transmit(0, 'a');
  for (int i = 0; i < 5; ++i) comstatus();
  EXPECT_EQ(hook.calls, 0) << "asked while the line had room";
  fill();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(carrier());
  EXPECT_EQ(hook.calls, 0) << "asked by a status, which does not wait";
  for (int i = 0; i < 3; ++i) plat::fossil().waitroom();
  EXPECT_EQ(hook.calls, 3);
  EXPECT_TRUE(carrier());
}

TEST_F(StalledLine, AHookThatGivesUpEndsTheWaitAsALostCarrier) {
  fill();
  hook.act = [](int call) { return call == 3; };
  plat::setlinewait(scripted);
  ASSERT_TRUE(e2e::finishes([] { computc('Z'); }, 5s));
  EXPECT_EQ(hook.calls, 3);
  EXPECT_EQ(ComStatus & plat::ST_CARRIER, 0);
  EXPECT_FALSE(plat::fossil().outpending());
}

// The driver's own transmit waits for room too, whoever calls it: a byte
// never goes past a full line's buffer.
TEST_F(StalledLine, TransmitToAFullLineWaitsForRoom) {
  fill();
  hook.act = [](int call) { return call == 2; };
  plat::setlinewait(scripted);
  ASSERT_TRUE(e2e::finishes([] { plat::fossil().transmit(0, 'Z'); }, 5s));
  EXPECT_EQ(hook.calls, 2);
  EXPECT_FALSE(carrier());
  EXPECT_FALSE(plat::fossil().outpending());
}

TEST_F(StalledLine, AHookThatHangsUpEndsTheWait) {
  fill();
  hook.act = [](int) {
    plat::fossil().dtr(0, false);
    return false;
  };
  plat::setlinewait(scripted);
  ASSERT_TRUE(e2e::finishes([] { computc('Z'); }, 5s));
  EXPECT_EQ(hook.calls, 1);
  EXPECT_FALSE(carrier());
  char c;
  EXPECT_EQ(read(caller, &c, 1), 1) << "what was sent before stays readable";
}

// The drains at the end and in the idle wait are waits for room too: the
// clock moves on in the hook, as it would while the caller does not read.
class StalledDrain : public StalledLine, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledDrain, EndsAtTheBound) {
  const bool deinit = GetParam();
  fill();
  const uint32_t from = clock.ticks();
  std::vector<uint32_t> seen;
  hook.act = [this, &seen, from](int) {
    seen.push_back(clock.ticks() - from);
    clock.advance(BOUND / 4);
    return false;
  };
  plat::setlinewait(scripted);
  ASSERT_TRUE(e2e::finishes(
      [deinit] {
        if (deinit) {
          comdeinit();
        } else {
          plat::fossil().flush();
        }
      },
      5s));
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(seen.back(), BOUND);
  EXPECT_GE(seen.back() + BOUND / 4, BOUND);
  EXPECT_FALSE(plat::fossil().outpending());
}

INSTANTIATE_TEST_SUITE_P(Drains, StalledDrain, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Deinit" : "Flush");
                         });

}  // namespace
