// Nothing hangs: the real door with a caller who stays connected but stops
// reading, with nobody to serve, and with a fatal error while output for
// the caller is still queued.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

constexpr uint8_t ANSI = 0x08;
constexpr uint16_t AREAS = 1024;
constexpr uint16_t CALLER = 1;
const char ENDLIST[] = "End of List";
const char PROMPT[] = "[? = List] : ";

hostwriter::Area area(const std::string& name, int messages) {
  hostwriter::Area a;
  a.name = name;
  a.messages = messages;
  return a;
}

// A host whose list and whose rescan of every area hold far more than a
// line does.
std::string bighost(uint8_t attributes, const std::string& tag) {
  hostwriter::Host host;
  host.maxMsgAreas = AREAS;
  host.portNumber = 1;
  host.userRecord = CALLER;
  host.attributes = attributes;
  host.lastCombCallers = 2;
  for (int a = 1; a <= AREAS; ++a) host.areas.push_back(area("Area " + std::to_string(a), 40));
  std::string dir = e2e::tempdir(tag);
  EXPECT_TRUE(hostwriter::write(host, dir));
  return dir;
}

// Report line of the rescan, without ANSI.
std::string report(int a, int total, int oldunread, int newunread, const std::string& name) {
  char line[128];
  std::snprintf(line, sizeof line, "%-4d Total: %-5d UnRead: %5d --> %-5d %-31s\r\n", a, total, oldunread,
                newunread, name.c_str());
  return line;
}

// The door on the big host, with the sysop's terminal, and a caller on a
// pty who reads nothing from the start: the list fills the line at once.
class StalledCaller : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    run.hostdir = bighost(ANSI, "stall-big");
    // A door of its own, whose log tells how the session ended.
    doordir = e2e::tempdir("stall-door");
    run.exe = e2e::copydoor(doordir);
    std::ofstream(doordir + "/KELDRAN.INI") << "LogFile = door.log\n";
    run.line = Line::Pty;
    run.sysopTerminal = true;
    run.stallcaller(true);
    run.start();
    term = dup(run.sysopfd());
    ASSERT_GE(term, 0);
    // The list fills the line, and then the door waits.
    run.drain(700);
    ASSERT_EQ(run.wait(0), -1);
  }
  void TearDown() override {
    if (term >= 0) close(term);
  }

  std::string lastlogline() const {
    std::ifstream log(doordir + "/door.log");
    std::string line, last;
    while (std::getline(log, line)) last = line;
    return last;
  }

  DoorRun run;
  std::string doordir;
  int term = -1;
};

TEST_P(StalledCaller, TheSysopsHotKeyIsServedDuringTheWait) {
  run.sendsysop(GetParam());
  // Alt-H lowers the line for its two seconds; either ends the session.
  EXPECT_EQ(run.wait(6000), 0) << "the door did not end: " << run.err();
  struct termios after {};
  ASSERT_EQ(tcgetattr(term, &after), 0);
  EXPECT_TRUE(e2e::sameterm(after, e2e::freshtermios()));
  // The caller reads again: what the line held, then its end.
  run.stallcaller(false);
  EXPECT_TRUE(run.callerclosed());
  EXPECT_NE(run.caller().find("Area 1 "), std::string::npos);
  EXPECT_EQ(run.caller().find(ENDLIST), std::string::npos) << "the caller was never stalled";
  // The key the sysop pressed is the reason, not a hang-up of the caller.
  const std::string reason = GetParam()[1] == 'q' ? "alt-q" : "alt-h";
  EXPECT_TRUE(e2e::endswith(lastlogline(), " end reason=" + reason)) << lastlogline();
}

// While the door waits for the line, the sysop's screen shows what the
// door has done so far: the list, up to where the line stopped taking it
// (how far that is depends on how much the line holds, so any list line).
TEST_F(StalledCaller, TheSysopsScreenIsDrawnDuringTheWait) {
  e2e::VtScreen screen(run.sysopRows, run.sysopCols);
  screen.feed(run.sysop());
  EXPECT_NE(screen.text().find("UnRead: "), std::string::npos) << screen.text();
  run.sendsysop("\x1bq");
  EXPECT_EQ(run.wait(6000), 0) << "the door did not end: " << run.err();
}

INSTANTIATE_TEST_SUITE_P(HotKeys, StalledCaller, ::testing::Values("\x1bq", "\x1bh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[1] == 'q' ? "AltQ" : "AltH");
                         });

// Keys the sysop types while the door waits for the line are not lost: they
// reach the prompt once the caller reads again.
TEST(StalledRescan, KeysTypedDuringTheWaitReachThePromptAfter) {
  const std::string dir = bighost(0, "stall-keys");
  DoorRun run;
  run.hostdir = dir;
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST, 10000));
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT));
  // The rescan's report lines fill the line, which the caller leaves unread.
  run.sendcaller("1-1024@0\r");
  run.stallcaller(true);
  run.drain(700);
  // Every key waits for the prompt: the letter is not taken there, the
  // rest is the command.
  run.sendsysop("x5@3\r");
  run.drain(300);
  run.stallcaller(false);
  // The caller reads again: the whole rescan, the prompt, then what the
  // sysop typed, as if the caller had.
  const std::string again = "5@3\r\n" + report(5, 40, 0, 3, "Area 5");
  ASSERT_TRUE(run.waitcaller(again, 10000)) << run.caller().substr(run.caller().size() - std::min<size_t>(600, run.caller().size()));
  const size_t last = run.caller().find(report(1024, 40, 41, 0, "Area 1024"));
  EXPECT_LT(last, run.caller().find(again));
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0);
  const auto lastcomb = hostwriter::readfile(dir + "/LASTCOMB.BBS");
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, AREAS, CALLER, 4), 41);
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, AREAS, CALLER, 5), 38);
}

// --- nobody to serve -----------------------------------------------------------

TEST(NobodyToServe, AHeadlessDoorEndsAtOnce) {
  struct Case {
    const char* what;
    uint8_t port;
    bool terminal;
    int code;  // -1: the door runs on until the sysop ends it
    std::string message;
  };
  const Case cases[] = {
      {"caller gone before the line opened", 1, false, 0, "\nNo caller on line\n"},
      {"local session", 0, false, 1, "\n\aLocal session needs a terminal\n"},
      {"caller gone, the sysop at the terminal", 1, true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostwriter::Host host;
    host.portNumber = c.port;
    host.areas = {area("General", 5)};
    const std::string dir = e2e::tempdir("nobody");
    ASSERT_TRUE(hostwriter::write(host, dir));
    DoorRun run;
    run.hostdir = dir;
    run.sysopTerminal = c.terminal;
    // A line with nobody on it: it opens, and its end is already there.
    run.env["KELDRAN_COM1"] = "/dev/null";
    run.start();
    if (c.code >= 0) {
      EXPECT_EQ(run.wait(5000), c.code);
      // One line, the last, and nothing of the session before it.
      EXPECT_TRUE(e2e::endswith(run.out(), c.message)) << run.out();
      EXPECT_EQ(run.out().find(ENDLIST), std::string::npos);
    } else {
      // The sysop's local session, as ever.
      ASSERT_TRUE(run.waitsysop(ENDLIST));
      EXPECT_EQ(run.wait(300), -1);
      run.sendsysop("\x1bq");
      EXPECT_EQ(run.wait(), 0);
    }
  }
}

// --- a fatal end with output queued --------------------------------------------

// The byte of area a's value in caller u's record.
off_t valueat(size_t n, size_t u, size_t a) {
  return static_cast<off_t>(u * (n / 16) * 34 + ((a - 1) / 16) * 34 + ((a - 1) % 16) * 2 + 2);
}

TEST(FatalEnd, TheCallerGetsEverythingUpToTheFailure) {
  hostwriter::Host host;
  host.maxMsgAreas = 48;
  host.portNumber = 1;
  host.userRecord = CALLER;
  host.attributes = 0;
  host.lastCombCallers = 2;
  host.areas = {area("One", 10), area("Two", 20), area("Three", 30)};
  const std::string dir = e2e::tempdir("fatal-queued");
  ASSERT_TRUE(hostwriter::write(host, dir));
  DoorRun run;
  run.hostdir = dir;
  run.line = Line::Socket;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST));
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT));
  // Another node now holds area 2's value for good: reading it is fatal.
  int held = open((dir + "/LASTCOMB.BBS").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = valueat(48, CALLER, 2);
  lk.l_len = 2;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lk), 0);
  const size_t mark = run.caller().size();
  run.sendcaller("1-3@0\r");
  EXPECT_EQ(run.wait(), 1);
  close(held);
  EXPECT_NE(run.out().find("possible system deadlock"), std::string::npos) << run.out();
  // The echo, the end of the line and area 1's report: all of it, in full.
  EXPECT_EQ(run.caller().substr(mark), "1-3@0\r\n" + report(1, 10, 11, 0, "One"));
}

}  // namespace
