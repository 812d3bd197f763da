// Real signals to the real door: the sysop's terminal comes back as it was,
// and so does a caller's tty the host handed over as fd:<k>, for the host
// that inherits it: its settings and its blocking mode.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

const std::string& host() {
  static const std::string dir = [] {
    const hostwriter::Host h = e2e::testhost({e2e::area("General", 5)}, 0);
    std::string d = e2e::tempdir("death-signals");
    EXPECT_TRUE(hostwriter::write(h, d));
    return d;
  }();
  return dir;
}

class DeathSignal : public ::testing::TestWithParam<int> {};

TEST_P(DeathSignal, PutsBothTerminalsBackThenTakesItsDefault) {
  const int sig = GetParam();
  // The signals that dump core must leave no core file behind the tests;
  // the door inherits the limit.
  struct rlimit before {};
  getrlimit(RLIMIT_CORE, &before);
  struct rlimit none = before;
  none.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &none);

  e2e::DoorRun run;
  run.hostdir = host();
  run.line = e2e::Line::PtyFd;
  run.sysopTerminal = true;
  run.start();
  const int sysop = dup(run.sysopfd());
  const int tty = dup(run.callertty());
  ASSERT_GE(sysop, 0);
  ASSERT_GE(tty, 0);
  // Both are raw while the door runs, the caller's tty non-blocking too.
  ASSERT_TRUE(run.waitcaller("End of List"));
  struct termios sysopduring {}, callerduring {};
  ASSERT_EQ(tcgetattr(sysop, &sysopduring), 0);
  ASSERT_EQ(tcgetattr(tty, &callerduring), 0);
  EXPECT_EQ(sysopduring.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(callerduring.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(fcntl(tty, F_GETFL) & O_NONBLOCK, 0);

  run.kill(sig);
  EXPECT_EQ(run.wait(), 128 + sig);
  setrlimit(RLIMIT_CORE, &before);

  // Both were fresh ptys, handed over untouched.
  const struct termios fresh = e2e::freshtermios();
  struct termios sysopafter {}, callerafter {};
  ASSERT_EQ(tcgetattr(sysop, &sysopafter), 0);
  ASSERT_EQ(tcgetattr(tty, &callerafter), 0);
  EXPECT_TRUE(e2e::sameterm(sysopafter, fresh)) << "the sysop's terminal";
  EXPECT_TRUE(e2e::sameterm(callerafter, fresh)) << "the caller's tty";
  EXPECT_EQ(fcntl(tty, F_GETFL) & O_NONBLOCK, 0) << "the caller's tty left non-blocking";
  close(sysop);
  close(tty);
}

INSTANTIATE_TEST_SUITE_P(Signals, DeathSignal,
                         ::testing::Values(SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                                           SIGFPE, SIGILL, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
