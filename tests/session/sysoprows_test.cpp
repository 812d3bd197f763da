// The sysop's rows below the text window, on the console model: what the
// status line says, when it is drawn, and that nothing is drawn without
// StatusLine.
#include "session/sysoprows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "run/runrecords.h"
#include "session/checks.h"

namespace {

// Puts a session's state into the program's globals and the clock, line and console doubles, then
// compares what statustext() returns and what sysoprows() leaves in the console cells. The fixture
// installs the doubles before it sets the port and resets the rows, and its TearDown puts the
// globals back, because they outlive a test. The drawing tests move the clock between draws and
// read the screen back through row().
constexpr uint16_t LOCAL_RUN = IO_LOCAL_OUT | IO_LOCAL_IN;
constexpr uint16_t REMOTE_RUN = 0x3F;
const std::string KEYS = "Alt-C chat  Alt-H hang up  Alt-Q quit";

class NamedFossil : public testsupport::FakeFossil {
public:
  std::string name;
  std::string linename() const override { return name; }
};

// The half is added because the cast cuts off: a product a hair under a whole tick still becomes
// that tick.
uint32_t at(double seconds) { return static_cast<uint32_t>(seconds * plat::TICKS_PER_SECOND + 0.5); }

class SysopRows : public ::testing::Test {
protected:
  void SetUp() override {
    guard.clock(clock).fossil(fossil).console(screen);
    // These three values reach the expected texts as Node 3, User 412 and, for a driver without a
    // name, port 1.
    setenv("TASK", "3", 1);
    wr16(ExitInfo, EI_USERRECORD, 412);
    comsetport(1);
    sysoprowsreset();
  }
  void TearDown() override {
    unsetenv("TASK");
    wr16(ExitInfo, EI_USERRECORD, 0);
    comsetport(0);
    IoState = 0;
    LastKeySecond = 0;
    // Puts StatusLine back as well; NothingDrawnWithoutStatusLine relies on it being off when it
    // starts.
    configdefaults();
    sysoprowsreset();
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= plat::CONSOLE_COLUMNS; ++c) s += static_cast<char>(screen.cell(c, r).ch);
    return s;
  }

  testsupport::ManualClock clock;
  NamedFossil fossil;
  plat::Console screen{25};
  // Declared last, so it is destroyed first, while the doubles handed to it still exist.
  testsupport::DoubleGuard guard;
};

struct TextCase {
  const char* what;
  uint16_t io;
  std::string line;
  double now;
  int32_t lastkey;
  int32_t timeout;
  bool chatting;
  std::string fields;  // the text before the keys, its blanks trimmed
  const char* node = "3";
};

TEST_F(SysopRows, StatusTextReadsTheSession) {
  const TextCase cases[] = {
      {"remote, idle five seconds", REMOTE_RUN, "tty /dev/pts/3", 65.2, 60, 180, false,
       "Node 3 User 412 tty /dev/pts/3 1:05 175s"},
      {"a driver without a name", REMOTE_RUN, "", 3, 0, 180, false, "Node 3 User 412 port 1 0:03 177s"},
      {"past the time-out shows none left", REMOTE_RUN, "socket fd:3", 200, 0, 180, false,
       "Node 3 User 412 socket fd:3 3:20 0s"},
      {"a negative time-out", REMOTE_RUN, "socket fd:3", 0, 0, -5, false, "Node 3 User 412 socket fd:3 0:00 0s"},
      {"the chat makes no checks", REMOTE_RUN, "socket fd:3", 10, 0, 180, true,
       "Node 3 User 412 socket fd:3 0:10 --"},
      {"a local session never times out", LOCAL_RUN, "", 3725, 0, 180, false, "Node 3 User 412 local 62:05 --"},
      // Sixteen columns are left for the line here.
      {"a long path loses its middle, the kind stays", REMOTE_RUN, "tty /srv/bbs/telnet-clients/ttyD-lbl", 5, 0,
       180, false, "Node 3 User 412 tty /srv...D-lbl 0:05 175s"},
      {"both kind words stay", REMOTE_RUN, "telnet tty /dev/serial/by-id/usb-FTDI-if00-port0", 5, 0, 180, false,
       "Node 3 User 412 telnet tty /...0 0:05 175s"},
      {"a blank in the path is no kind", REMOTE_RUN, "serial /srv/my bbs/lines/ttyUSB0", 5, 0, 180, false,
       "Node 3 User 412 serial /sr...SB0 0:05 175s"},
      {"a name that just fits is whole", REMOTE_RUN, "tty /dev/ttyUSB1", 5, 0, 180, false,
       "Node 3 User 412 tty /dev/ttyUSB1 0:05 175s"},
      {"no room for the path keeps the kind", REMOTE_RUN, "telnet tty /dev/pts/3", 5, 0, 180, false,
       "Node 31415 User 412 telnet tty / 0:05 175s", "31415"},
      // The node and the times take the whole room: no letter of the line.
      {"no room at all leaves the line out", REMOTE_RUN, "tty /dev/pts/3", 5, 0, 180, false,
       "Node node-of-twenty-chars User 412  0:05 1", "node-of-twenty-chars"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("TASK", c.node, 1);
    IoState = c.io;
    fossil.name = c.line;
    clock.set(at(c.now));
    LastKeySecond = c.lastkey;
    InactivityTimeOut = c.timeout;
    const std::string text = statustext(c.chatting);
    ASSERT_EQ(text.size(), 80u);
    EXPECT_EQ(text.substr(text.size() - KEYS.size()), KEYS);
    const std::string fields = text.substr(0, text.size() - KEYS.size());
    EXPECT_EQ(fields.substr(0, fields.find_last_not_of(' ') + 1), c.fields);
    EXPECT_EQ(fields.back(), ' ');  // a blank before the keys, however long the rest
  }
}

TEST_F(SysopRows, DrawnOnTheFirstOfTheTwoRowsAtMostOnceASecond) {
  StatusLine = 1;
  IoState = REMOTE_RUN;
  fossil.name = "tty /dev/pts/3";
  clock.set(at(10.1));
  sysoprows(false);
  EXPECT_EQ(row(24), statustext(false));
  EXPECT_EQ(row(24).find("Node 3 User 412 tty /dev/pts/3 0:10 170s"), 0u);
  EXPECT_EQ(screen.cell(1, 24).attr, 0x70);
  EXPECT_EQ(row(25), std::string(80, ' '));
  EXPECT_EQ(screen.cursorrow(), 1);  // the cursor stays where the session had it

  // A key in the same second changes what the line would say; it is drawn
  // with the next second.
  LastKeySecond = 10;
  clock.set(at(10.9));
  sysoprows(false);
  EXPECT_NE(row(24).find(" 170s "), std::string::npos);
  clock.set(at(11.1));
  sysoprows(false);
  EXPECT_NE(row(24).find("0:11 179s "), std::string::npos);
}

TEST_F(SysopRows, NothingDrawnWithoutStatusLine) {
  IoState = REMOTE_RUN;
  // Three different seconds, so the limit of one draw a second cannot be what leaves the rows
  // blank.
  for (int s = 0; s < 3; ++s) {
    clock.set(at(s));
    sysoprows(false);
    sysoprows(true);
  }
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << "row " << r;
}

}  // namespace
