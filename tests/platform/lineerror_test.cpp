// Why a line did not open, as the sysop reads it after "Fossil
// initialisation error": the variable, what it names, and the reason.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/line/line.h"
#include "platform/os/savedstate.h"

namespace {

// Port index 999: KELDRAN_COM1000, and /dev/ttyS999 when it is unset,
// which no machine has.
constexpr uint16_t PORT = 999;
constexpr char VARIABLE[] = "KELDRAN_COM1000";

class LineError : public ::testing::Test {
protected:
  void TearDown() override {
    unsetenv(VARIABLE);
    plat::restoreall();
    for (int fd : fds)
      if (fd >= 0) close(fd);
    if (!file.empty()) unlink(file.c_str());
  }
  // The text after a failed open of the line value names (nullptr: unset).
  std::string why(const char* value) {
    // The variable outlives each call, so a null value has to remove it; otherwise the unset case
    // would see the name left by the case before.
    if (value == nullptr)
      unsetenv(VARIABLE);
    else
      setenv(VARIABLE, value, 1);
    plat::Line line;
    EXPECT_FALSE(plat::lineopen(PORT, line)) << value;
    return plat::lineerror();
  }
  // Hands the descriptor back so a call can be wrapped in place, and records it before any
  // assertion can leave the test. A failed -1 is stored too, and TearDown passes over it.
  int keep(int fd) {
    fds.push_back(fd);
    return fd;
  }
  std::string fdvalue(int fd) { return "fd:" + std::to_string(fd); }

  std::vector<int> fds;
  std::string file;
};

// The system's own wording is looked up at run time, so the expected texts hold whatever strerror
// says here.
std::string syserr(int err) { return std::strerror(err); }

TEST_F(LineError, EachRefusalSaysWhatAndWhy) {
  char name[] = "/tmp/keldran-lineerror-XXXXXX";
  const int plain = keep(mkstemp(name));
  ASSERT_GE(plain, 0);
  // Copied only now because mkstemp writes the real name over the X's; TearDown unlinks whatever
  // is stored here.
  file = name;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  keep(p[0]);
  keep(p[1]);
  // A number that was just valid and now names nothing, for the EBADF case. It must stay free
  // until that case runs: an earlier refusal that left a descriptor open could take it. The slot
  // becomes -1 so TearDown does not close the number again.
  const int closed = keep(dup(plain));
  close(closed);
  fds.back() = -1;

  const std::string v = std::string(VARIABLE) + "=";
  struct Case {
    std::string value;
    std::string text;
  };
  // The two last rows differ in access mode: a pipe's read end is refused for its mode, while
  // mkstemp opens for reading and writing, so the plain file gets as far as the check of its kind.
  const Case cases[] = {
      {"/no/such/line", v + "/no/such/line: " + syserr(ENOENT)},
      {"telnet:/no/such/line", v + "telnet:/no/such/line: " + syserr(ENOENT)},
      {"/", v + "/: " + syserr(EISDIR)},
      {file, v + file + ": not a terminal or another character device"},
      {"fd:x", v + "fd:x: not a descriptor number after fd:"},
      {fdvalue(closed), v + fdvalue(closed) + ": " + syserr(EBADF)},
      {fdvalue(p[0]), v + fdvalue(p[0]) + ": not open for reading and writing"},
      {fdvalue(plain), v + fdvalue(plain) + ": neither a terminal nor a socket"},
  };
  for (const Case& c : cases) EXPECT_EQ(why(c.value.c_str()), c.text);
  EXPECT_EQ(why(nullptr), std::string(VARIABLE) + " is not set, so /dev/ttyS999: " + syserr(ENOENT));
}

TEST_F(LineError, AnOpenThatWorksLeavesNoReason) {
  // Fails first so that there is a reason to clear; without it the empty text below would prove
  // nothing.
  EXPECT_NE(why("/no/such/line"), "");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  keep(sv[0]);
  keep(sv[1]);
  setenv(VARIABLE, fdvalue(sv[0]).c_str(), 1);
  plat::Line line;
  ASSERT_TRUE(plat::lineopen(PORT, line));
  EXPECT_EQ(plat::lineerror(), "");
  plat::lineclose(line);
}

}  // namespace
