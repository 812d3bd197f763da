// The sysop's console with the real door: the door on a pty of its own as
// the sysop's terminal, keys typed there, and the terminal's settings after
// every way out.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mkhost/hostwriter.h"
#include "platform/console/terminfo.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"
#include "support_lib/vtscreen.h"

namespace {

const char PROMPT[] = "area-number@msg-count";
const char ENDLIST[] = "End of List";

// Past the list's end to the prompt.
void toprompt(e2e::DoorRun& run) {
  ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
}

std::string smallhost(const std::string& tag) {
  hostwriter::Host host = e2e::testhost({e2e::area("General", 5), e2e::area("Local chatter", 2)}, 0x0C);
  host.maxMsgAreas = 16;
  std::string dir = e2e::tempdir(tag);
  EXPECT_TRUE(hostwriter::write(host, dir));
  return dir;
}

class SysopConsole : public ::testing::Test {
protected:
  void startdoor(const std::string& tag) {
    run.hostdir = smallhost(tag);
    run.line = e2e::Line::Pty;
    run.sysopTerminal = true;
    run.start();
    // Our own hold on the terminal: the harness lets go of its master when
    // the door is gone, and the settings are read after that.
    term = dup(run.sysopfd());
    ASSERT_GE(term, 0);
    toprompt(run);
    ASSERT_TRUE(run.waitsysop(PROMPT)) << run.sysop();
    struct termios during {};
    ASSERT_EQ(tcgetattr(term, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);  // raw while the door runs
  }
  void expectrestored() {
    struct termios after {};
    ASSERT_EQ(tcgetattr(term, &after), 0);
    EXPECT_TRUE(e2e::sameterm(after, e2e::freshtermios()));
  }
  void TearDown() override {
    if (term >= 0) close(term);
  }

  e2e::DoorRun run;
  int term = -1;
};

TEST_F(SysopConsole, HotKeysTypedAsEscapeAndLetter) {
  startdoor("console-hotkeys");
  run.sendsysop("\x1b" "c");  // Alt-C: the chat opens on both screens
  ASSERT_TRUE(run.waitcaller("\xC9")) << run.caller();
  EXPECT_TRUE(run.waitsysop("\u2554")) << run.sysop();  // CP437 shown as Unicode
  run.drain(100);
  run.sendsysop("\x1b");  // a lone ESC leaves the chat
  run.drain(200);
  run.sendsysop("\x1bq");  // Alt-Q ends the door
  EXPECT_EQ(run.wait(), 0) << run.err();
  expectrestored();
}

TEST_F(SysopConsole, FatalExitRestoresTheTerminal) {
  startdoor("console-fatal");
  // Another node holds LASTCOMB.BBS: the write of a rescan can't get its
  // lock, which is fatal after the retries.
  int held = open((run.hostdir + "/LASTCOMB.BBS").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
  run.sendcaller("1@0\r");
  EXPECT_EQ(run.wait(), 1);
  close(held);
  expectrestored();
  // The message reaches the sysop as plain text, after the drawing.
  std::string out = run.sysop();
  size_t reset = out.rfind("\x1b[?7h");
  size_t message = out.find("possible system deadlock on file");
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_LT(reset, message);
}

// Fills the terminal as another writer on it would, until it takes no
// more: the line discipline moves what is written into a buffer of its
// own meanwhile, so it is full only when a short wait frees no room.
void fillterminal(int master) {
  const int fd = open(ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string junk(1024, 'j');
  for (int idle = 0; idle < 5;) {
    bool took = false;
    while (write(fd, junk.data(), junk.size()) > 0) took = true;
    idle = took ? 0 : idle + 1;
    usleep(20000);
  }
  close(fd);
}

// The sysop's terminal stopped reading (an ssh link that stalls) and is
// full; a fatal error mid-session. The message cannot go, and the door ends
// all the same, a couple of seconds later, with the fatal exit code: with
// the screen drawn there, and on a terminal that gets no drawing, whose
// messages are all the door writes to it.
TEST(SysopConsoleStalled, AFatalEndOnATerminalNobodyReadsStillEnds) {
  for (const char* term : {"dumb", "xterm-256color"}) {
    SCOPED_TRACE(term);
    e2e::DoorRun run;
    run.hostdir = smallhost("console-stalled");
    run.line = e2e::Line::Pty;
    run.sysopTerminal = true;
    run.env["TERM"] = term;
    run.start();
    toprompt(run);
    run.drain(200);
    run.holdsysop(true);
    fillterminal(run.sysopfd());
    // Another node holds LASTCOMB.BBS past the attempts: fatal.
    const int held = open((run.hostdir + "/LASTCOMB.BBS").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
    run.sendcaller("1@0\r");
    // The attempts take about two seconds, the message a couple more.
    EXPECT_EQ(run.wait(30000), 1) << "the door still runs";
    close(held);
  }
}

class SysopConsoleSignal : public SysopConsole, public ::testing::WithParamInterface<int> {};

TEST_P(SysopConsoleSignal, RestoresTheTerminal) {
  startdoor("console-signal");
  run.kill(GetParam());
  EXPECT_EQ(run.wait(), 128 + GetParam());
  expectrestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, SysopConsoleSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(SysopConsoleHeadless, NothingDrawnWithoutATerminal) {
  e2e::DoorRun run;
  run.hostdir = smallhost("console-headless");
  run.line = e2e::Line::Pty;
  run.start();
  toprompt(run);
  run.sendcaller("\r");  // an empty line ends the session
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.out().find("\x1b["), std::string::npos) << run.out();
}

// ---- the last line --------------------------------------------------------------

enum WayOut { WO_LEAVES, WO_ALTQ, WO_SIGNAL, WO_FATAL };

struct WayOutCase {
  const char* what;
  const char* term;  // nullptr: headless, the console a pipe
  WayOut way;
  int code;
};

void PrintTo(const WayOutCase& c, std::ostream* os) { *os << c.what; }

class ConsoleLastLine : public ::testing::TestWithParam<WayOutCase> {};

// Console messages begin with a newline and end without one: whatever way
// the door ends, its console output ends with one line end more, so the
// shell's prompt (or the host's next line) starts a line of its own. On a
// terminal the cursor stands at the start of a clear line, right below the
// last message (with the alternate screen), or below the door's screen
// (without one).
TEST_P(ConsoleLastLine, EndsOnALineOfItsOwn) {
  const WayOutCase& c = GetParam();
  e2e::DoorRun run;
  run.hostdir = smallhost("console-lastline");
  run.exe = e2e::copydoor(run.hostdir);
  std::ofstream(run.hostdir + "/KELDRAN.INI") << "InactivityTimeOut = 100\n";
  run.line = e2e::Line::Pty;
  run.sysopTerminal = c.term != nullptr;
  if (c.term != nullptr) run.env["TERM"] = c.term;
  run.start();
  toprompt(run);
  int held = -1;
  switch (c.way) {
    case WO_LEAVES:
      run.sendcaller("\r");
      break;
    case WO_ALTQ:
      run.sendsysop("\x1bq");
      break;
    case WO_SIGNAL:
      run.kill(SIGTERM);
      break;
    case WO_FATAL: {
      // Another node holds LASTCOMB.BBS past the attempts.
      held = open((run.hostdir + "/LASTCOMB.BBS").c_str(), O_RDWR);
      ASSERT_GE(held, 0);
      struct flock lk {};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
      run.sendcaller("1@0\r");
      break;
    }
  }
  EXPECT_EQ(run.wait(15000), c.code) << run.err();
  if (held >= 0) close(held);
  // The end of the last message: a long one takes two rows of the terminal.
  const std::string last = c.way == WO_FATAL ? "/LASTCOMB.BBS" : "Read config file ...";
  if (c.term == nullptr) {
    const std::string out = run.out();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), '\n') << out;
    EXPECT_NE(out[out.size() - 2], '\n') << out;  // no blank line
    EXPECT_NE(out.rfind('\n', out.size() - 2), std::string::npos);
    EXPECT_NE(out.substr(out.rfind('\n', out.size() - 2)).find(last), std::string::npos) << out;
    return;
  }
  e2e::VtScreen vt(25, 80);
  vt.feed(run.sysop());
  EXPECT_EQ(vt.cursorcol(), 1) << vt.text();
  EXPECT_EQ(vt.row(vt.cursorrow()), std::string(80, ' ')) << vt.text();
  if (std::string(c.term) == "xterm-256color" && plat::terminfolibrary()) {  // an alternate screen
    ASSERT_GT(vt.cursorrow(), 1);
    EXPECT_NE(vt.row(vt.cursorrow() - 1).find(last), std::string::npos) << vt.text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ConsoleLastLine,
    ::testing::Values(WayOutCase{"HeadlessCallerLeaves", nullptr, WO_LEAVES, 0},
                      WayOutCase{"HeadlessSignal", nullptr, WO_SIGNAL, 128 + SIGTERM},
                      WayOutCase{"HeadlessFatal", nullptr, WO_FATAL, 1},
                      WayOutCase{"TerminalCallerLeaves", "xterm-256color", WO_LEAVES, 0},
                      WayOutCase{"TerminalAltQ", "xterm-256color", WO_ALTQ, 0},
                      WayOutCase{"TerminalSignal", "xterm-256color", WO_SIGNAL, 128 + SIGTERM},
                      WayOutCase{"TerminalFatal", "xterm-256color", WO_FATAL, 1},
                      WayOutCase{"Vt100AltQ", "vt100", WO_ALTQ, 0},
                      WayOutCase{"Vt100Signal", "vt100", WO_SIGNAL, 128 + SIGTERM}),
    [](const ::testing::TestParamInfo<WayOutCase>& info) { return std::string(info.param.what); });

}  // namespace
