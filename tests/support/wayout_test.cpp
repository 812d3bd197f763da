// The program's way out: gexit through the platform's terminate, the
// restores of the saved states, and the death signals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "platform/os/savedstate.h"
#include "platform/process.h"
#include "support/fatal.h"
#include "support/gfile.h"

namespace {

// A reset string kept for the way out: the restore writes it to fd.
void onexit(int fd, const char* text) {
  ASSERT_TRUE(plat::savereset(plat::SO_CONSOLE, fd, text, std::strlen(text)));
}

TEST(WayOut, RestoresRunLastFirstAndOnce) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  onexit(p[1], "1");
  onexit(p[1], "2");
  onexit(p[1], "3");
  plat::runcleanup();
  plat::runcleanup();
  ::close(p[1]);
  std::string order;
  char c;
  while (::read(p[0], &c, 1) == 1) order += c;
  ::close(p[0]);
  EXPECT_EQ(order, "321");
}

TEST(WayOut, ExitHookSeesTheCode) {
  testsupport::Capture cap;
  try {
    // The hook set by Capture throws, so control passes to the handler and the failure line is
    // reached only if gexit returns.
    gexit(1);
    ADD_FAILURE() << "gexit returned";
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 1);
  }
}

void returninghook(int) {}

TEST(WayOutDeathTest, ExitsEvenWhenTheHookReturns) {
  EXPECT_EXIT(
      {
        testsupport::DoubleGuard guard;
        guard.exithook(returninghook);
        onexit(STDERR_FILENO, "restored");
        gexit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(WayOutDeathTest, TerminateRestoresAndFlushes) {
  // The text is buffered on stdout; the exit must flush it.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        onexit(STDERR_FILENO, "restored ");
        std::fputs("and flushed", stdout);
        plat::terminate(1);
      },
      ::testing::ExitedWithCode(1), "restored and flushed");
}

TEST(WayOutDeathTest, DeathSignalsRestoreThenKill) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          plat::installsignals();
          onexit(STDERR_FILENO, "restored");
          std::raise(sig);
          std::exit(0);
        },
        ::testing::KilledBySignal(sig), "restored")
        << sig;
  }
}

// By default SIGPIPE kills, so reaching exit code 4 proves that it is ignored.
TEST(WayOutDeathTest, BrokenPipeIsIgnored) {
  EXPECT_EXIT(
      {
        plat::installsignals();
        std::raise(SIGPIPE);
        std::exit(4);
      },
      ::testing::ExitedWithCode(4), "");
}

TEST(WayOut, ConsoleMessagesReachTheHook) {
  testsupport::Capture cap;
  plat::conout("\n\aone");
  plat::conout(" two");
  EXPECT_EQ(cap.text(), "\n\aone two");
}

}  // namespace
