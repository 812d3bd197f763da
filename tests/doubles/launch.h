// A program started as a child process with the descriptors, environment
// and working directory it is given: what the end-to-end harness and the
// whole-process benchmarks both do to run the real door.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Launch {
  std::string exe;
  std::vector<std::string> args;           // after the program's own name
  std::map<std::string, std::string> env;  // the child's whole environment
  std::string cwd;                         // empty: ours
  // Descriptors of ours, each put at a number in the child, in this order.
  std::vector<std::pair<int, int>> fds;
  int ctty = -1;  // of ours: the child's controlling terminal
  std::vector<int> closed;  // numbers closed in the child after the fds are placed
  unsigned long addresslimit = 0;  // the child's RLIMIT_AS in bytes; 0: ours
  bool ignorehangup = false;       // SIGHUP ignored, as nohup starts a program
  // >= 0: the child runs as this user and group, with no other groups (a
  // test run as root sees what an ordinary user is refused).
  int uid = -1;
};

// Our environment without anything that would steer the door: HBX, TASK
// and every KELDRAN_ variable are left out.
std::map<std::string, std::string> doorenv();

// Forks and runs the program in a session of its own, every signal at its
// default however we were started (the door keeps an ignored signal
// ignored), but SIGHUP where ignorehangup asks. Returns the child's id, or
// -1 when the fork failed. The child ends with 125 when it cannot become
// the user, 126 when it cannot enter cwd, 127 (after a line on its
// standard error) when the program cannot run.
pid_t launch(const Launch& launch);

// Appends what is ready on fd; false at its end (EOF, EIO, a hang-up).
bool readsome(int fd, std::string& into);
// Closes fd if open and marks it closed.
void closefd(int& fd);

}  // namespace testsupport
