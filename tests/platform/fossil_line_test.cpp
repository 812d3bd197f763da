// The FOSSIL adapter on real lines: a pty pair and a socket pair driven
// from the test as the caller would, through the door's port routines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/manualclock.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"
#include "support_lib/doorrun.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Room alone means the layer can take another byte; both bits together mean that nothing it was
// given is still waiting to leave.
constexpr uint16_t ALL_OUT = plat::ST_OUT_ROOM | plat::ST_OUT_EMPTY;

// Asks for the status until the bits show; the line needs a moment to carry bytes.
bool statusshows(uint16_t mask, uint16_t want) {
  // The deadline uses the steady clock, so a change of the system time cannot stretch or cut the
  // three seconds. Asking is also what moves the line along:
  // OutputPendingInTheLayerLeavesWithoutAFlush relies on these repeated calls alone to get its
  // byte out.
  auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    if ((comstatus() & mask) == want) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Reads what arrives on fd within a short time.
std::string readsome(int fd, size_t want) {
  // The result may be shorter than want, when time runs out or the line ends, or longer, since one
  // read takes up to 256 bytes. Tests that compare the whole string therefore also catch extra
  // bytes that came along.
  std::string got;
  auto end = std::chrono::steady_clock::now() + 3s;
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    // Short slices of 50 ms bring the loop back to its deadline; a timeout and a failed poll are
    // both simply tried again.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A short write counts as a failure. The assertion only leaves this helper, so the calling test
// carries on after it.
void writeall(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

class FossilLine : public ::testing::Test {
protected:
  void SetUp() override {
    // Only what a test sets may name a line.
    e2e::unsetlines();
    // One test sets this name, and TearDown clears only ports 1 and 2.
    unsetenv("KELDRAN_COM65536");
    plat::setfossil(nullptr);
    // Both are globals that outlive a test. Clearing them keeps a value left by an earlier test
    // from satisfying a check in the next.
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
  }
  void TearDown() override {
    closeall();
    unsetenv("KELDRAN_COM1");
    unsetenv("KELDRAN_COM2");
  }
  // Ends one line, so a test can run the same steps over the next kind.
  void closeall() {
    // The door must let go first: deinit still sends pending bytes and puts the terminal settings
    // back, which needs the other end open. It also runs where the test has already called
    // comdeinit, or where cominit failed.
    comdeinit();
    // A value of -1 marks a descriptor as closed, so the second call from TearDown finds nothing
    // left to close.
    for (int* fd : {&caller, &door, &extra}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  // This only creates the line and names it in KELDRAN_COM1; the test still has to call cominit to
  // open it.
  void openline(bool pty) {
    if (pty) {
      ptyline();
    } else {
      socketline();
    }
  }
  // A pty whose slave the door opens by name; the test is the caller on the master.
  void ptyline() {
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&caller, &slave, name, nullptr, nullptr), 0);
    // Taken before the door opens the slave, so DeinitSendsWhatIsPendingAndRestoresTheTty has the
    // untouched settings to compare with.
    ASSERT_EQ(tcgetattr(slave, &original), 0);
    // With this copy closed, the door is the only holder of the slave. Otherwise the master would
    // not see a hang-up when the door closes its side.
    close(slave);
    setenv("KELDRAN_COM1", name, 1);
    ptyname = name;
  }
  void socketline(const char* var = "KELDRAN_COM1") {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    setenv(var, ("fd:" + std::to_string(door)).c_str(), 1);
  }
  // Clearing the field keeps closeall from closing a number that may by then belong to another
  // descriptor. Some tests call this from a second thread; they join it before they use caller
  // again, because nothing else guards the field.
  void hangupcaller() {
    close(caller);
    caller = -1;
  }
  int caller = -1;
  // Stays -1 for a pty, where the door opens the slave itself by name.
  int door = -1;
  int extra = -1;
  termios original{};
  std::string ptyname;
};

TEST_F(FossilLine, ACallerOnAPtyOrASocketOpensARemoteRun) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    EXPECT_EQ(IoState, 0x003F);
    EXPECT_EQ(ComStatus, plat::ST_CARRIER | ALL_OUT);
    // The adapter reports its descriptor only while a line is open, and -1 after deinit.
    EXPECT_GE(plat::fossil().fd(), 0);
    comdeinit();
    EXPECT_EQ(IoState, 0x0018);
    EXPECT_EQ(plat::fossil().fd(), -1);
    closeall();
  }
}

TEST_F(FossilLine, ALineThatCannotBeUsedAnswersWithoutTheSignature) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  extra = pipefd[0];
  // Only the read end stays open, so the last value below names a valid descriptor that still
  // cannot serve as a line.
  close(pipefd[1]);
  char file[] = "/tmp/keldran-fossil-XXXXXX";
  int filefd = mkstemp(file);
  ASSERT_GE(filefd, 0);
  close(filefd);
  // Each value fails in its own way: a path that does not exist, a regular file instead of a
  // terminal, a descriptor number that is not open, a missing number, text that is no number, and
  // a one-way descriptor.
  const std::string values[] = {
      "/nonexistent/ttyS9",
      file,
      "fd:987",
      "fd:",
      "fd:x3",
      "fd:" + std::to_string(pipefd[0]),  // read-only: no way to the caller
  };
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    setenv("KELDRAN_COM1", v.c_str(), 1);
    // Reset in each round, so that 0x0018 must come from this cominit and not from the one before.
    IoState = 0;
    EXPECT_EQ(cominit(), 0);
    EXPECT_EQ(IoState, 0x0018);
    EXPECT_EQ(plat::fossil().fd(), -1);
  }
  unlink(file);
}

TEST_F(FossilLine, PortNumberZeroReachesNoLine) {
  socketline("KELDRAN_COM0");
  // 65536 cut to sixteen bits is 0, so this name could be reached by a port number that wraps.
  // Both variables point at a working socket, which means a refusal cannot be blamed on a bad
  // line.
  setenv("KELDRAN_COM65536", ("fd:" + std::to_string(door)).c_str(), 1);
  comsetport(0);
  EXPECT_EQ(cominit(), 0);
  EXPECT_EQ(IoState, 0x0018);
  unsetenv("KELDRAN_COM0");
  unsetenv("KELDRAN_COM65536");
}

TEST_F(FossilLine, ThePortNumberPicksItsVariable) {
  // Port 1 gets a path that cannot be opened, so success below proves that the variable of port 2
  // was read.
  setenv("KELDRAN_COM1", "/nonexistent/line", 1);
  socketline("KELDRAN_COM2");
  comsetport(2);
  EXPECT_EQ(cominit(), 1);
  EXPECT_EQ(IoState, 0x003F);
}

TEST_F(FossilLine, ALineWhoseCallerIsGoneOpensWithoutACaller) {
  socketline();
  hangupcaller();
  EXPECT_EQ(cominit(), 1);
  // Opening and having a caller are separate results: cominit still returns 1, and the state
  // differs from the 0x0018 of a failed open only in bit 0.
  EXPECT_EQ(IoState, 0x0019);
}

TEST_F(FossilLine, BytesArriveAndPeekDoesNotTakeThem) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    EXPECT_EQ(comstatus() & plat::ST_INPUT_READY, 0);
    EXPECT_EQ(compeek(), -1);
    writeall(caller, "\r\xFF\x03");  // raw: no CR mapping, no signal keys
    ASSERT_TRUE(statusshows(plat::ST_INPUT_READY, plat::ST_INPUT_READY));
    EXPECT_EQ(compeek(), '\r');
    EXPECT_EQ(compeek(), '\r');
    EXPECT_EQ(comgetc(), '\r');
    // As a signed char this byte would be -1, the answer for no input, so it has to come back as
    // 255.
    EXPECT_EQ(comgetc(), 0xFF);
    EXPECT_EQ(compeek(), 0x03);
    EXPECT_EQ(comgetc(), 0x03);
    EXPECT_EQ(comstatus() & plat::ST_INPUT_READY, 0);
    EXPECT_EQ(compeek(), -1);
    closeall();
  }
}

TEST_F(FossilLine, BytesLeaveAsTheyAreAndNothingEchoes) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    // Input that would show up in front of the output if the terminal echoed it. Waiting for it to
    // arrive gives an echo the time to happen before the door writes.
    writeall(caller, "typed");
    ASSERT_TRUE(statusshows(plat::ST_INPUT_READY, plat::ST_INPUT_READY));
    for (char ch : std::string("Hi\n\xB3")) computc(static_cast<uint8_t>(ch));
    plat::fossil().flush();
    EXPECT_FALSE(plat::fossil().outpending());
    EXPECT_EQ(comstatus() & ALL_OUT, ALL_OUT);
    // A terminal that maps newlines would deliver a carriage return before the \n, and the strings
    // would differ.
    EXPECT_EQ(readsome(caller, 4), "Hi\n\xB3");
    closeall();
  }
}

TEST_F(FossilLine, OutputPendingInTheLayerLeavesWithoutAFlush) {
  socketline();
  ASSERT_EQ(cominit(), 1);
  computc('!');
  ASSERT_TRUE(statusshows(ALL_OUT, ALL_OUT));
  EXPECT_EQ(readsome(caller, 1), "!");
}

TEST_F(FossilLine, DeinitSendsWhatIsPendingAndRestoresTheTty) {
  ptyline();
  ASSERT_EQ(cominit(), 1);
  for (char ch : std::string("bye\n")) computc(static_cast<uint8_t>(ch));
  comdeinit();
  // The bytes were sent without a flush, so deinit did it. The plain \n also shows the order: had
  // newline mapping been restored before the output left, \r\n would arrive here.
  EXPECT_EQ(readsome(caller, 4), "bye\n");
  // O_NOCTTY keeps the slave from becoming the controlling terminal of the test program.
  int slave = open(ptyname.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  close(slave);
  EXPECT_EQ(now.c_iflag, original.c_iflag);
  EXPECT_EQ(now.c_oflag, original.c_oflag);
  EXPECT_EQ(now.c_lflag, original.c_lflag);
  EXPECT_EQ(now.c_cflag, original.c_cflag);
}

TEST_F(FossilLine, PurgeInputDiscardsWhatWasReceived) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    writeall(caller, "abc");
    ASSERT_TRUE(statusshows(plat::ST_INPUT_READY, plat::ST_INPUT_READY));
    if (!pty) writeall(caller, "def");  // on the descriptor, not yet taken in
    compurgein();
    // Reads the variable instead of calling comstatus, to check what compurgein itself left there.
    EXPECT_EQ(ComStatus & plat::ST_INPUT_READY, 0);
    EXPECT_EQ(compeek(), -1);
    writeall(caller, "g");
    ASSERT_TRUE(statusshows(plat::ST_INPUT_READY, plat::ST_INPUT_READY));
    EXPECT_EQ(comgetc(), 'g');
    closeall();
  }
}

TEST_F(FossilLine, WritingToACallerWhoLeftEndsNoProgram) {
  struct sigaction dfl {}, old {};
  // The default action for SIGPIPE ends the process. Setting it here keeps an inherited ignore
  // from hiding a write that raises the signal.
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  socketline();
  ASSERT_EQ(cominit(), 1);
  hangupcaller();
  // Straight to the write, before any look at the line could notice.
  plat::fossil().transmit(0, 'x');
  plat::fossil().flush();
  // A byte that nobody can receive is dropped; if it stayed pending, a wait for empty output would
  // not end.
  EXPECT_FALSE(plat::fossil().outpending());
  EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);
  sigaction(SIGPIPE, &old, nullptr);
}

// The caller stops reading: the socket and then the layer fill up.
class FullSocket : public FossilLine {
protected:
  // Leaves the line open with no room for output. The loop uses transmit because computc waits for
  // room, and would block here once the layer is full.
  void SetUp() override {
    FossilLine::SetUp();
    socketline();
    // A small send buffer makes the socket fill after little data.
    int small = 4096;
    ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(cominit(), 1);
    while (plat::fossil().status(0) & plat::ST_OUT_ROOM) plat::fossil().transmit(0, 'x');
  }
};

TEST_F(FullSocket, StatusTellsAFullLineAndItsDraining) {
  EXPECT_EQ(comstatus(), plat::ST_CARRIER);
  EXPECT_TRUE(plat::fossil().outpending());
  // The caller reads again; the layer empties as the line takes it.
  std::string got;
  auto end = std::chrono::steady_clock::now() + 3s;
  // Each round lets the layer push bytes into the socket, then reads to make room for more. The
  // status is taken before the poll, so bytes moved by that call are still seen; the loop stops
  // only when the layer was empty and nothing arrived for 5 ms.
  while (std::chrono::steady_clock::now() < end) {
    uint16_t st = comstatus();
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 5) == 1) {
      char buf[4096];
      ssize_t n = read(caller, buf, sizeof buf);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<size_t>(n));
    } else if ((st & ALL_OUT) == ALL_OUT) {
      break;
    }
  }
  EXPECT_EQ(comstatus() & ALL_OUT, ALL_OUT);
  EXPECT_GT(got.size(), 4096u);
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
}

// A wait for room sleeps on the line itself: while the caller reads
// nothing it is not woken (no timer of its own), and the room the caller
// makes at last wakes it at once. The hook runs once for each wake.
int RoomWakes = 0;
TEST_F(FullSocket, AWaitForRoomSleepsUntilTheLineTakesMore) {
  RoomWakes = 0;
  plat::setlinewait([] {
    ++RoomWakes;
    return false;
  });
  std::thread reader([this] {
    std::this_thread::sleep_for(400ms);
    char buf[4096];
    pollfd p{caller, POLLIN, 0};
    while (poll(&p, 1, 50) == 1 && read(caller, buf, sizeof buf) > 0) {
    }
  });
  const bool returned = e2e::finishes([] { computc('Z'); }, 5s);
  reader.join();
  plat::setlinewait(nullptr);
  ASSERT_TRUE(returned);
  EXPECT_LE(RoomWakes, 3) << "woken while the line took nothing";
  EXPECT_NE(comstatus() & plat::ST_CARRIER, 0);
}

TEST_F(FullSocket, ABlockedComputcEndsWhenTheCallerGoes) {
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);  // an unguarded write would end the test program
  // The delay gives computc time to be blocked before the caller goes.
  std::thread drop([this] {
    std::this_thread::sleep_for(100ms);
    hangupcaller();
  });
  bool returned = e2e::finishes([] { computc('Z'); }, 5s);
  // The join comes before the assertion, since a failed one returns, and destroying a thread that
  // is still joinable ends the program.
  drop.join();
  ASSERT_TRUE(returned);
  EXPECT_EQ(ComStatus & plat::ST_CARRIER, 0);
  EXPECT_FALSE(plat::fossil().outpending());
  EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);  // and it stays lost
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(FullSocket, PurgeOutputDiscardsWhatTheLayerHolds) {
  compurgeout();
  EXPECT_FALSE(plat::fossil().outpending());
  // Nobody reads the socket in this test, so the room can only come from the purge, not from
  // draining.
  EXPECT_EQ(ComStatus, plat::ST_CARRIER | ALL_OUT);
}

TEST_F(FossilLine, AWaitingComgetcEndsWhenTheCarrierDrops) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    std::thread drop([this] {
      std::this_thread::sleep_for(50ms);
      hangupcaller();
    });
    int got = 0;
    bool returned = e2e::finishes([&got] { got = comgetc(); }, 5s);
    drop.join();
    ASSERT_TRUE(returned);
    // The wait ends with -1, which no received byte can give, as those come back as 0 to 255.
    EXPECT_EQ(got, -1);
    EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);
    closeall();
  }
}

TEST_F(FossilLine, HangupClosesTheLineForTheCallerDuringTheWait) {
  for (bool pty : {true, false}) {
    SCOPED_TRACE(pty ? "pty" : "socket");
    openline(pty);
    ASSERT_EQ(cominit(), 1);
    // Runs a check inside the 2000 ms pause of a hang-up, without the wait.
    testsupport::ManualClock clock;
    std::string during;
    unsigned waited = 0;
    clock.onpause = [&](unsigned ms) {
      waited = ms;
      pollfd p{caller, POLLIN, 0};
      // poll reports a hang-up even though only POLLIN was asked for. If this assertion fails it
      // only leaves the callback; the text stays empty and the comparison below fails too.
      ASSERT_EQ(poll(&p, 1, 2000), 1);
      char buf[8];
      ssize_t n = read(caller, buf, sizeof buf);
      // The two kinds of line end differently: a socket reads 0 bytes, while a pty master whose
      // slave is closed fails with EIO.
      during = n == 0 ? "end of file" : n < 0 && errno == EIO ? "EIO" : "data";
    };
    testsupport::DoubleGuard guard;
    guard.clock(clock);
    comhangup();
    EXPECT_EQ(waited, 2000u);
    EXPECT_EQ(during, pty ? "EIO" : "end of file");
    EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);
    // Hanging up drops the carrier but does not change the state that cominit set.
    EXPECT_EQ(IoState, 0x003F);
    computc('x');  // a hung-up line takes nothing and does not block
    closeall();
  }
}

TEST_F(FossilLine, HangupOnAPtyOpensTheDevicesSideAgain) {
  ptyline();
  ASSERT_EQ(cominit(), 1);
  testsupport::ManualClock clock;
  testsupport::DoubleGuard guard;
  guard.clock(clock);
  comhangup();
  // The door holds the slave again: the master is no longer hung up.
  pollfd p{caller, POLLIN, 0};
  // While no one holds the slave, poll would return 1 at once for the hang-up. The timeout of 0
  // also shows that the slave is open by the time comhangup returns.
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(FossilLine, CallerOnStdioWhenSomePortNamesIt) {
  // The name must be KELDRAN_COM followed by a number, and the value must be exactly stdio. SetUp
  // selected port 1, yet ports 2 and 12 count, so the search does not depend on the selected port.
  struct Case {
    const char* name;
    const char* value;
    bool stdio;
  } cases[] = {
      {"KELDRAN_COM2", "stdio", true},
      {"KELDRAN_COM12", "stdio", true},
      {"KELDRAN_COM1", "stdio2", false},
      {"KELDRAN_COM1", "/dev/ttyS0", false},
      {"KELDRAN_COM", "stdio", false},
      {"KELDRAN_COMX", "stdio", false},
      {"XKELDRAN_COM1", "stdio", false},
  };
  EXPECT_FALSE(plat::callerOnStdio());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string("=") + c.value);
    setenv(c.name, c.value, 1);
    EXPECT_EQ(plat::callerOnStdio(), c.stdio);
    // Removed at once, so that a later case expecting false does not find the variable of an
    // earlier one.
    unsetenv(c.name);
  }
}

}  // namespace
