// The FOSSIL adapter where the line is part of the process itself: the
// caller on standard input and output, or on the controlling terminal. Each
// case runs in a child process, so the test program's own descriptors and
// terminal stay out of it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/comport.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"

namespace {

// Child exit codes name the first check that failed.
enum ChildResult { CHILD_OK = 0, CHILD_INIT = 10, CHILD_STATE, CHILD_READ, CHILD_LOST, CHILD_FLAGS };

// Runs body in a child whose standard input is in and output is out;
// returns its exit code, or 100 + signal when a signal ended it.
int inchild(int in, int out, std::function<int()> body) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // a write the adapter let raise it would end us
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    setenv("KELDRAN_COM1", "stdio", 1);
    plat::setfossil(nullptr);
    comsetport(1);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Echoes one byte back, then expects the carrier to go once the caller leaves.
int echoonce() {
  if (!plat::callerOnStdio() || cominit() != 1) return CHILD_INIT;
  if (IoState != 0x003F) return CHILD_STATE;
  int ch = -1;
  for (int i = 0; i < 3000 && ch < 0; ++i) {
    if (compeek() >= 0) ch = comgetc();
    usleep(1000);
  }
  if (ch != 'e') return CHILD_READ;
  computc(static_cast<uint8_t>(ch));
  plat::fossil().flush();
  // The caller hangs up after the echo: keep writing until that shows.
  for (int i = 0; i < 3000 && (comstatus() & plat::ST_CARRIER); ++i) {
    computc('.');
    plat::fossil().flush();
    usleep(1000);
  }
  if (comstatus() & plat::ST_CARRIER) return CHILD_LOST;
  comdeinit();
  return CHILD_OK;
}

// Reads one byte or gives up after a while.
std::string readone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 3000) != 1) return "";
  char c;
  return read(fd, &c, 1) == 1 ? std::string(1, c) : "";
}

TEST(FossilStdio, ACallerOnPipesIsServedAndItsGoingShows) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  ASSERT_EQ(write(toDoor[1], "e", 1), 1);
  pid_t reader = fork();
  if (reader == 0) {
    // The caller: takes the echo, then leaves for good.
    close(toDoor[0]);
    close(fromDoor[1]);
    std::string got = readone(fromDoor[0]);
    _exit(got == "e" ? 0 : 1);
  }
  close(fromDoor[0]);
  int result = inchild(toDoor[0], fromDoor[1], echoonce);
  int status = 0;
  waitpid(reader, &status, 0);
  close(toDoor[0]);
  close(toDoor[1]);
  close(fromDoor[1]);
  EXPECT_EQ(result, CHILD_OK);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FossilStdio, ACallerOnASocketSeesTheHangup) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int result = inchild(sv[1], sv[1], [] {
    if (cominit() != 1 || IoState != 0x003F) return CHILD_INIT;
    plat::fossil().dtr(0, false);
    if (comstatus() & plat::ST_CARRIER) return CHILD_LOST;
    comdeinit();
    return CHILD_OK;
  });
  close(sv[1]);
  EXPECT_EQ(result, CHILD_OK);
  char c;
  EXPECT_EQ(read(sv[0], &c, 1), 0);
  close(sv[0]);
}

TEST(FossilStdio, DescriptorFlagsComeBackAtDeinit) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  int result = inchild(toDoor[0], fromDoor[1], [] {
    int inbefore = fcntl(STDIN_FILENO, F_GETFL);
    int outbefore = fcntl(STDOUT_FILENO, F_GETFL);
    if (cominit() != 1) return CHILD_INIT;
    if (!(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK)) return CHILD_STATE;
    comdeinit();
    bool back = fcntl(STDIN_FILENO, F_GETFL) == inbefore && fcntl(STDOUT_FILENO, F_GETFL) == outbefore;
    return back ? CHILD_OK : CHILD_FLAGS;
  });
  for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]}) close(fd);
  EXPECT_EQ(result, CHILD_OK);
}

TEST(FossilStdio, APipeWhoseReaderLeftEndsNoProgram) {
  int toDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  int result = inchild(toDoor[0], toDoor[1], [] {
    int out[2];
    if (pipe(out) != 0) return CHILD_INIT;
    dup2(out[1], STDOUT_FILENO);  // the only reader is ours to take away
    close(out[1]);
    if (cominit() != 1 || IoState != 0x003F) return CHILD_INIT;
    close(out[0]);
    plat::fossil().transmit(0, 'x');
    plat::fossil().flush();
    if (comstatus() & plat::ST_CARRIER) return CHILD_LOST;
    return CHILD_OK;
  });
  close(toDoor[0]);
  close(toDoor[1]);
  EXPECT_EQ(result, CHILD_OK);
}

TEST(FossilCtty, ALineThatIsTheControllingTerminalDropsWithoutSighup) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(ready[0]);
    signal(SIGHUP, SIG_DFL);
    // A session of our own, with the caller's pty as its terminal.
    if (setsid() < 0) _exit(CHILD_INIT);
    int ctty = open(name, O_RDWR);
    if (ctty < 0 || tcgetsid(ctty) != getpid()) _exit(CHILD_INIT);
    setenv("KELDRAN_COM1", name, 1);
    plat::setfossil(nullptr);
    comsetport(1);
    if (cominit() != 1 || IoState != 0x003F) _exit(CHILD_STATE);
    if (write(ready[1], "r", 1) != 1) _exit(CHILD_INIT);
    for (int i = 0; i < 3000 && (comstatus() & plat::ST_CARRIER); ++i) usleep(1000);
    if (comstatus() & plat::ST_CARRIER) _exit(CHILD_LOST);
    _exit(CHILD_OK);
  }
  close(ready[1]);
  char c;
  bool opened = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  close(master);  // the caller hangs up: the session leader gets SIGHUP
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(opened);
  ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), CHILD_OK);
}

}  // namespace
