// The line layer: what KELDRAN_COM<n> opens and what kind of line it is,
// and the registry that puts back every descriptor the door changed.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/line/line.h"
#include "platform/os/savedstate.h"
#include "platform/process.h"

namespace {

using plat::SO_CONSOLE;
using plat::SO_LINE;

// Every test starts and ends with nothing recorded.
class Registry : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(plat::holdssaved(SO_LINE) || plat::holdssaved(SO_CONSOLE)); }
  void TearDown() override { plat::restoreall(); }
};

bool nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

void setnonblocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

std::string readall(int fd) {
  std::string s;
  char buf[256];
  setnonblocking(fd);
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST_F(Registry, EachOwnerPutsBackItsOwn) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  ASSERT_TRUE(plat::saveflags(SO_LINE, a[0], fcntl(a[0], F_GETFL)));
  setnonblocking(a[0]);
  ASSERT_TRUE(plat::savereset(SO_CONSOLE, b[1], "bye", 3));
  ASSERT_TRUE(plat::saveflags(SO_LINE, a[1], fcntl(a[1], F_GETFL)));
  setnonblocking(a[1]);

  plat::restoresaved(SO_LINE);
  EXPECT_FALSE(nonblocking(a[0]));
  EXPECT_FALSE(nonblocking(a[1]));
  EXPECT_FALSE(plat::holdssaved(SO_LINE));
  EXPECT_TRUE(plat::holdssaved(SO_CONSOLE));
  EXPECT_EQ(readall(b[0]), "");  // the console's entry is left alone

  plat::restoresaved(SO_CONSOLE);
  EXPECT_EQ(readall(b[0]), "bye");
  EXPECT_FALSE(plat::holdssaved(SO_CONSOLE));
  plat::restoreall();  // nothing left: nothing written again
  EXPECT_EQ(readall(b[0]), "");
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

// Two descriptors on one description: the first saved holds the original.
TEST_F(Registry, LastChangeIsPutBackFirst) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int twin = dup(p[0]);
  ASSERT_TRUE(plat::saveflags(SO_LINE, p[0], fcntl(p[0], F_GETFL)));
  setnonblocking(p[0]);
  ASSERT_TRUE(plat::saveflags(SO_LINE, twin, fcntl(twin, F_GETFL)));
  plat::restoreall();
  EXPECT_FALSE(nonblocking(p[0]));
  for (int fd : {p[0], p[1], twin}) close(fd);
}

// The reset string goes out while the terminal is still raw, so its line
// end reaches the terminal as it is.
TEST_F(Registry, ResetIsWrittenBeforeTheSettingsComeBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  ASSERT_TRUE(plat::savetermios(SO_CONSOLE, slave, before));
  termios raw = before;
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  ASSERT_TRUE(plat::savereset(SO_CONSOLE, slave, "a\n", 2));
  plat::restoresaved(SO_CONSOLE);
  EXPECT_EQ(readall(master), "a\n");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  close(slave);
  close(master);
}

void onhup(int) {}

TEST_F(Registry, SighupIsIgnoredOnceAndComesBack) {
  struct sigaction mine {};
  mine.sa_handler = onhup;
  sigemptyset(&mine.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGHUP, &mine, &old), 0);
  ASSERT_TRUE(plat::ignoresighup(SO_LINE));
  // Asked again once the table has no room left: the first disposition
  // stays kept, and nothing more is needed to keep it.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  for (size_t i = 1; i < plat::SAVED_MAX; ++i) ASSERT_TRUE(plat::saveflags(SO_LINE, p[0], fcntl(p[0], F_GETFL)));
  ASSERT_FALSE(plat::saveflags(SO_LINE, p[0], fcntl(p[0], F_GETFL)));
  EXPECT_TRUE(plat::ignoresighup(SO_LINE));
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  plat::restoresaved(SO_LINE);
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, onhup);
  sigaction(SIGHUP, &old, nullptr);
  close(p[0]);
  close(p[1]);
}

TEST_F(Registry, AFullTableRefusesAndTheCallerChangesNothing) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  for (size_t i = 0; i < plat::SAVED_MAX; ++i) EXPECT_TRUE(plat::saveflags(SO_LINE, p[0], 0)) << i;
  EXPECT_FALSE(plat::saveflags(SO_LINE, p[0], 0));
  EXPECT_FALSE(plat::ignoresighup(SO_LINE));
  plat::restoreall();
  char toolong[plat::RESET_MAX + 1] = {};
  EXPECT_FALSE(plat::savereset(SO_CONSOLE, p[1], toolong, sizeof toolong));
  EXPECT_FALSE(plat::holdssaved(SO_CONSOLE));
  close(p[0]);
  close(p[1]);
}

// The signal path puts everything back before the signal ends the program.
// The child shares the pipe's description, so its flags are seen here.
TEST_F(Registry, ADeathSignalPutsEverythingBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      plat::installsignals();
      if (!plat::saveflags(SO_LINE, p[0], fcntl(p[0], F_GETFL))) _exit(10);
      fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
      raise(sig);
      _exit(11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_FALSE(nonblocking(p[0])) << sig;
    close(p[0]);
    close(p[1]);
  }
}

// ---- opening lines -----------------------------------------------------------

class LineOpen : public ::testing::Test {
protected:
  void SetUp() override { unsetenv("KELDRAN_COM1"); }
  void TearDown() override {
    plat::lineclose(line);
    unsetenv("KELDRAN_COM1");
    for (int fd : held)
      if (fd >= 0) close(fd);
  }
  bool open(const std::string& value) {
    setenv("KELDRAN_COM1", value.c_str(), 1);
    return plat::lineopen(0, line);
  }
  // A pty of the test's own, both ends closed with the fixture.
  bool pty(char (&name)[256], int* slave) {
    int master = -1;
    if (openpty(&master, slave, name, nullptr, nullptr) != 0) return false;
    held[0] = master;
    held[1] = *slave;
    return true;
  }
  plat::Line line;
  int held[4] = {-1, -1, -1, -1};
};

TEST_F(LineOpen, TheNameTellsTheLineAndTheDescriptorItsKind) {
  int slave = -1;
  char name[256];
  ASSERT_TRUE(pty(name, &slave));
  // A descriptor the host left is the line's: closed with it. Each case
  // gets a socket of its own.
  int plain[2], telnet[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, plain), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, telnet), 0);
  held[2] = plain[0];
  held[3] = telnet[0];
  struct Case {
    std::string value;
    plat::LineKind kind;
    plat::LineSource source;
    bool telnet;
  } cases[] = {
      {name, plat::LK_TTY, plat::SRC_DEVICE, false},
      {std::string("telnet:") + name, plat::LK_TTY, plat::SRC_DEVICE, true},
      {"/dev/null", plat::LK_OTHER, plat::SRC_DEVICE, false},
      {"fd:" + std::to_string(plain[1]), plat::LK_SOCKET, plat::SRC_FD, false},
      {"telnet:fd:" + std::to_string(telnet[1]), plat::LK_SOCKET, plat::SRC_FD, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open(c.value)) << c.value;
    EXPECT_EQ(line.kind, c.kind) << c.value;
    EXPECT_EQ(line.source, c.source) << c.value;
    EXPECT_EQ(line.telnet, c.telnet) << c.value;
    EXPECT_GE(line.in, 0) << c.value;
    EXPECT_TRUE(plat::linecarrier(line)) << c.value;  // no modem lines: nothing says it is down
    EXPECT_FALSE(plat::linedtr(line, false)) << c.value;
    // Recorded: a tty's settings. A device we opened ourselves takes its
    // flags with it when closed, and a socket's are never touched.
    EXPECT_EQ(plat::holdssaved(SO_LINE), c.kind == plat::LK_TTY) << c.value;
    plat::lineclose(line);
    EXPECT_FALSE(plat::holdssaved(SO_LINE)) << c.value;
    EXPECT_EQ(line.in, -1) << c.value;
  }
  // The host's descriptors went with their lines.
  EXPECT_EQ(fcntl(plain[1], F_GETFD), -1);
  EXPECT_EQ(fcntl(telnet[1], F_GETFD), -1);
}

// The raw settings from any settings a line had: a receiver that was off
// comes on (a pty keeps its receiver on whatever it is told, so only here
// can a test see it), and neither the driver's flow control nor any
// translation is left.
TEST(RawSettings, RawWithTheReceiverOnAndNoFlowControl) {
  termios had{};
  had.c_iflag = IXON | IXOFF | ICRNL | INLCR | ISTRIP;
  had.c_oflag = OPOST;
  had.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  had.c_cflag = CS7 | PARENB | HUPCL | CLOCAL;
  const termios raw = plat::rawsettings(had);
  EXPECT_EQ(raw.c_iflag, 0u);
  EXPECT_EQ(raw.c_oflag, 0u);
  EXPECT_EQ(raw.c_lflag, 0u);
  EXPECT_EQ(raw.c_cflag, tcflag_t{CS8 | CREAD | HUPCL | CLOCAL});
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

// A tty line is raw while open: no driver flow control among the caller's
// bytes; closed, it is as it was.
TEST_F(LineOpen, ATtyIsRawWhileOpenAndAsItWasAfter) {
  int slave = -1;
  char name[256];
  ASSERT_TRUE(pty(name, &slave));
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  before.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  ASSERT_TRUE(open(name));
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(now.c_oflag & OPOST, 0u);
  plat::lineclose(line);
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
}

TEST_F(LineOpen, ANameThatReachesNoLineChangesNothing) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  held[0] = p[0];
  held[1] = p[1];
  char file[] = "/tmp/keldran-line-XXXXXX";
  int f = mkstemp(file);
  ASSERT_GE(f, 0);
  held[2] = f;
  const std::string values[] = {
      "fd:", "fd:x", "fd:-1", "fd:99999999999", "fd:" + std::to_string(p[0]),  // read only
      file,                                                                    // not a device
      "/nonexistent/tty", "telnet:",
  };
  for (const std::string& v : values) {
    EXPECT_FALSE(open(v)) << v;
    EXPECT_EQ(line.in, -1) << v;
    EXPECT_FALSE(plat::holdssaved(SO_LINE)) << v;
  }
  unlink(file);
}

}  // namespace
