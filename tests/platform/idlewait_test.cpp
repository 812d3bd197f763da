// The idle wait on real descriptors: it ends when a byte comes on either
// side, when the caller hangs up, when the console has a key due, and
// after it the next looks at the line and the keys come at once. A wait
// with nothing to watch rests a clock tick at most, so a driver without a
// descriptor is still looked at. Limits are generous: a wait that does not
// end in seconds is one that would sleep for ever.
#include <poll.h>
#include <pty.h>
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

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/process.h"
#include "support_lib/termenv.h"
#include "support_lib/doorrun.h"

namespace {

using namespace std::chrono_literals;

// Runs waitinput(ms) in a thread while act runs here; whether it ended
// within the limit.
bool wakes(int ms, const std::function<void()>& act, std::chrono::milliseconds limit = 5s) {
  auto task = std::make_shared<std::packaged_task<void()>>([ms] { plat::waitinput(ms); });
  std::future<void> done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  std::this_thread::sleep_for(50ms);  // asleep by now, as a rule
  act();
  return done.wait_for(limit) == std::future_status::ready;
}

class IdleWait : public ::testing::Test {
protected:
  void SetUp() override {
    e2e::unsetlines();
    plat::setfossil(nullptr);
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
    guard.console(con);
  }
  void TearDown() override { shut(); }
  void shut() {
    con.detach();
    if (caller >= 0) close(caller);
    comdeinit();
    for (int* fd : {&door, &master, &slave})
      if (*fd >= 0) close(*fd);
    caller = door = master = slave = -1;
    unsetenv("KELDRAN_COM1");
  }
  void socketline() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    setenv("KELDRAN_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
    ASSERT_EQ(cominit(), 1);
  }
  // A pty whose slave the door opens by name; the test is the caller.
  void ptyline() {
    int s = -1;
    char name[256];
    ASSERT_EQ(openpty(&caller, &s, name, nullptr, nullptr), 0);
    close(s);
    setenv("KELDRAN_COM1", name, 1);
    ASSERT_EQ(cominit(), 1);
  }
  void sysopterminal() {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(con.attach(slave, slave));
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  e2e::TermEnv env;  // an xterm in a UTF-8 locale
  plat::Console con{25};
  testsupport::DoubleGuard guard;
  int caller = -1, door = -1, master = -1, slave = -1;
};

TEST_F(IdleWait, AByteFromTheCallerEndsItAndIsTakenAtOnce) {
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    if (pty) {
      ptyline();
    } else {
      socketline();
    }
    ASSERT_EQ(compeek(), -1);
    ASSERT_TRUE(wakes(plat::WAIT_FOREVER, [&] { ASSERT_EQ(write(caller, "k", 1), 1); }));
    EXPECT_EQ(compeek(), 'k');  // no throttle holds the line's next look back
    shut();
  }
}

// What the line took in while the door wrote (a status looks at the line)
// is no event on the descriptor: a wait after it must not sleep on it.
TEST_F(IdleWait, BytesAlreadyReceivedEndItAtOnce) {
  socketline();
  ASSERT_EQ(write(caller, "k", 1), 1);
  struct pollfd p {door, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  // Taken off the descriptor (the line is looked at once a millisecond),
  // not yet read.
  for (int i = 0; i < 5000 && compeek() == -1; ++i) usleep(1000);
  ASSERT_EQ(compeek(), 'k');
  EXPECT_TRUE(wakes(plat::WAIT_FOREVER, [] {}));
  EXPECT_EQ(comgetc(), 'k');
}

TEST_F(IdleWait, TheCallerHangingUpEndsIt) {
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    if (pty) {
      ptyline();
    } else {
      socketline();
    }
    ASSERT_TRUE(wakes(plat::WAIT_FOREVER, [&] {
      close(caller);
      caller = -1;
    }));
    EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);
    shut();
  }
}

TEST_F(IdleWait, ASysopsKeyEndsItAndIsReadAtOnce) {
  socketline();
  sysopterminal();
  EXPECT_FALSE(con.kbhit());
  ASSERT_TRUE(wakes(plat::WAIT_FOREVER, [&] { type("q"); }));
  EXPECT_TRUE(con.kbhit());
  EXPECT_EQ(con.getch(), 'q');
}

// A lone ESC the console holds becomes the ESC key at the end of its
// hold, with nothing else to wake the wait.
TEST_F(IdleWait, AHeldEscEndsItWhenItsHoldIsOver) {
  socketline();
  sysopterminal();
  type("\x1b");
  ASSERT_TRUE(wakes(plat::WAIT_FOREVER, [] {}));  // the ESC itself wakes it
  EXPECT_FALSE(con.kbhit());                      // held
  ASSERT_GE(con.keywait(), 0);
  ASSERT_TRUE(wakes(plat::WAIT_FOREVER, [] {}));
  EXPECT_TRUE(con.kbhit());
  EXPECT_EQ(con.getch(), 27);
}

TEST_F(IdleWait, ItEndsWhenItsOwnTimeIsUp) {
  socketline();
  sysopterminal();
  ASSERT_TRUE(wakes(100, [] {}));
}

// A driver without a descriptor, and a console without a terminal: nothing
// could wake the wait, so it is a pause of a clock tick at most.
TEST_F(IdleWait, WithNothingToWatchItRestsATickAtMost) {
  testsupport::FakeFossil line;
  testsupport::ManualClock clock;
  testsupport::DoubleGuard doubles;
  doubles.fossil(line).clock(clock);
  struct Case {
    int ms;
    unsigned paused;
  } cases[] = {{plat::WAIT_FOREVER, 55}, {180000, 55}, {20, 20}, {0, 0}};
  for (const Case& c : cases) {
    clock.pauses.clear();
    plat::waitinput(c.ms);
    EXPECT_EQ(clock.pauses, std::vector<unsigned>{c.paused}) << c.ms;
  }
}

}  // namespace
