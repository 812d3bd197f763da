// The program's way out: gexit through the platform's terminate, the
// cleanups that restore the terminals, and the death signals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "platform/process.h"
#include "support/fatal.h"
#include "support/gfile.h"

namespace {

// Cleanups take no arguments, so they record their turn in this shared string; a test must clear
// it first.
std::string order;
void first() { order += "1"; }
void second() { order += "2"; }
void third() { order += "3"; }

// A second runcleanup must add nothing: "321321" would mean that the cleanups stayed registered.
TEST(WayOut, CleanupsRunLastFirstAndOnce) {
  order.clear();
  plat::atcleanup(first);
  plat::atcleanup(second);
  plat::atcleanup(third);
  plat::runcleanup();
  plat::runcleanup();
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
void announce() { std::fputs("cleanup ran", stdout); }

// The body runs in a child process, so the real exit does not end the test program. The empty
// pattern accepts any error output.
TEST(WayOutDeathTest, ExitsEvenWhenTheHookReturns) {
  EXPECT_EXIT(
      {
        testsupport::DoubleGuard guard;
        guard.exithook(returninghook);
        plat::atcleanup(announce);
        gexit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

// The pattern is matched against stderr alone, so stdout is redirected there first.
TEST(WayOutDeathTest, TerminateRunsTheCleanupsAndFlushes) {
  // The cleanup's text is buffered on stdout; the exit must flush it.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        plat::atcleanup(announce);
        plat::terminate(1);
      },
      ::testing::ExitedWithCode(1), "cleanup ran");
}

// stderr is not buffered, so the text gets out even though a signal then ends the process.
void marker() { std::fputs("restored", stderr); }

// The exit after the raise is a trap: if the signal did not kill, the child would end with code 0
// and the match would fail.
TEST(WayOutDeathTest, DeathSignalsRunTheCleanupsThenKill) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          plat::installsignals();
          plat::atcleanup(marker);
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
