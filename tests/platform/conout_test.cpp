// Console messages on a descriptor that takes them and on one nobody
// reads: in a child whose standard output is a pipe of the test's, so a
// message that blocks shows as a child that does not end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

constexpr int FLAGS_LEFT_NONBLOCKING = 3;

// Runs conout(text) in a child whose standard output is a pipe, filled
// first when full is set; returns the child's exit code (-1: it did not
// end in time) and what the pipe holds after it, filling aside.
int childconout(const char* text, bool full, std::string& got) {
  int p[2];
  if (pipe(p) != 0) return -2;
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], STDOUT_FILENO);
    close(p[1]);
    if (full) {
      const int flags = fcntl(STDOUT_FILENO, F_GETFL);
      fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
      while (write(STDOUT_FILENO, "j", 1) == 1) {
      }
      fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
    plat::conout(text);
    _exit((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) != 0 ? FLAGS_LEFT_NONBLOCKING : 0);
  }
  close(p[1]);
  // Read only once the child is gone: reading would make room.
  int status = 0, code = -1;
  for (int waited = 0; waited < 30000; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    usleep(10000);
  }
  if (code == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] != 'j') got += buf[i];
  close(p[0]);
  return code;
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
    std::string got;
    EXPECT_EQ(childconout("\n\aFatal Error  - one\n", c.full, got), 0) << c.what;
    EXPECT_EQ(got, c.got) << c.what;
  }
}

}  // namespace
