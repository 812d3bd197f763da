// Console messages on a descriptor that takes them and on one nobody
// reads: in a child whose standard output is a pipe of the test's, so a
// message that blocks shows as a child that does not end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

constexpr int FLAGS_LEFT_NONBLOCKING = 3;

struct ChildRun {
  int code = -1;        // the child's exit code; -1: it did not end in time
  std::string got;      // what the pipe holds after it, filling aside
  long long spentms = -1;  // how long its messages took, all of them
};

long long monotonicms() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs conout for each text in a child whose standard output is a pipe,
// filled first when full is set. With readafterms >= 0 the test starts to
// read the pipe that long after the child has filled it, as a terminal
// that is slow to take its output.
ChildRun childconout(std::vector<const char*> texts, bool full, int readafterms = -1) {
  ChildRun run;
  int p[2], timing[2], filled[2];
  if (pipe(p) != 0 || pipe(timing) != 0 || pipe(filled) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    close(timing[0]);
    close(filled[0]);
    dup2(p[1], STDOUT_FILENO);
    close(p[1]);
    if (full) {
      const int flags = fcntl(STDOUT_FILENO, F_GETFL);
      fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
      while (write(STDOUT_FILENO, "j", 1) == 1) {
      }
      fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
    (void)!write(filled[1], "f", 1);
    const long long start = monotonicms();
    for (const char* text : texts) plat::conout(text);
    const long long spent = monotonicms() - start;
    (void)!write(timing[1], &spent, sizeof spent);
    _exit((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) != 0 ? FLAGS_LEFT_NONBLOCKING : 0);
  }
  close(p[1]);
  close(timing[1]);
  close(filled[1]);
  char sign = 0;
  const bool hasfilled = read(filled[0], &sign, 1) == 1;
  close(filled[0]);
  if (readafterms >= 0 && hasfilled) {
    usleep(static_cast<useconds_t>(readafterms) * 1000);
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) {
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != 'j') run.got += buf[i];
      if (run.got.find('\n', 1) != std::string::npos) break;  // the whole message
    }
  }
  // Otherwise read only once the child is gone: reading would make room.
  int status = 0;
  for (int waited = 0; waited < 30000; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    usleep(10000);
  }
  if (run.code == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (read(timing[0], &run.spentms, sizeof run.spentms) != sizeof run.spentms) run.spentms = -1;
  close(timing[0]);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] != 'j') run.got += buf[i];
  close(p[0]);
  return run;
}

TEST(Conout, AMessageNeverWaitsLongerThanItsBound) {
  const struct {
    const char* what;
    bool full;
    std::string got;
  } cases[] = {
      {"room: the whole message", false, "\n\aFatal Error  - one\n"},
      {"nobody reads: the message is dropped and the door goes on", true, ""},
  };
  for (const auto& c : cases) {
    const ChildRun run = childconout({"\n\aFatal Error  - one\n"}, c.full);
    EXPECT_EQ(run.code, 0) << c.what;
    EXPECT_EQ(run.got, c.got) << c.what;
  }
}

// The bound itself: a terminal nobody reads holds the first message for
// the bound, never much longer, and the messages after it not at all; a
// terminal that takes its output well within the bound gets it whole.
TEST(Conout, TheBoundIsTheWaitForATerminalThatDoesNotRead) {
  const ChildRun one = childconout({"\none"}, true);
  ASSERT_EQ(one.code, 0);
  EXPECT_GE(one.spentms, plat::CONSOLE_WAIT_MS);
  EXPECT_LT(one.spentms, plat::CONSOLE_WAIT_MS * 3 / 2);

  const ChildRun three = childconout({"\none", "\ntwo", "\nthree"}, true);
  ASSERT_EQ(three.code, 0);
  EXPECT_GE(three.spentms, plat::CONSOLE_WAIT_MS);
  EXPECT_LT(three.spentms, plat::CONSOLE_WAIT_MS * 3 / 2);
  EXPECT_EQ(three.got, "");

  const ChildRun slow = childconout({"\n\aFatal Error  - one\n"}, true, plat::CONSOLE_WAIT_MS / 5);
  EXPECT_EQ(slow.code, 0);
  EXPECT_EQ(slow.got, "\n\aFatal Error  - one\n");
}

}  // namespace
