// Faults on every call. A whole session runs in-process on the platform
// doubles, with the sysop's terminal on a pty, and each file call it makes
// fails in turn: with a plain error, with a conflict that outlasts the
// attempts, and with one that gives way at the last attempt. Then the
// caller's line drops in each state of the session; then, with the real
// program, signals while a transmit is blocked, and a caller who floods.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat.h"
#include "door/comport.h"
#include "door/lansi.h"
#include "doubles/capture.h"
#include "doubles/fakefossil.h"
#include "doubles/faultyfiles.h"
#include "hostdata/hostimages.h"
#include "mkhost/hostwriter.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/os/files.h"
#include "platform/line/fossil.h"
#include "platform/os/heap.h"
#include "session/checks.h"
#include "session/session.h"
#include "startup/config.h"
#include "startup/keldranmain.h"
#include "startup/switches.h"
#include "support/fatal.h"
#include "support/gfile.h"
#include "support_lib/doorrun.h"
#include "e2e/hard_inprocess.h"

namespace {

using hard::Outcome;
using hard::Session;
using hard::Terminal;

constexpr uint16_t AREAS = 16;
constexpr uint16_t CALLER = 1;
constexpr int MESSAGES[3] = {10, 20, 30};

using testsupport::FileOp;

const char* opname(FileOp op) {
  static const char* names[] = {"open", "read", "write", "seek", "close", "lock", "unlock"};
  return names[static_cast<int>(op)];
}

hostwriter::Host smallhost() {
  hostwriter::Host host;
  host.maxMsgAreas = AREAS;
  host.portNumber = 1;
  host.userRecord = CALLER;
  host.attributes = 0;
  host.lastCombCallers = 3;
  for (int a = 0; a < 3; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a + 1);
    area.messages = MESSAGES[a];
    host.areas.push_back(area);
  }
  for (int u = 0; u < 3; ++u)
    for (int a = 1; a <= AREAS; ++a) host.lastRead[{u, a}] = static_cast<uint16_t>(500 + u * 20 + a);
  return host;
}

// True when the file is before with each of the caller's values of areas
// 1 to 3 either unchanged or fully replaced by its new value.
bool nopartialwrite(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, std::string* why) {
  if (after.size() != before.size()) {
    *why = "size changed";
    return false;
  }
  std::vector<uint8_t> expect = before;
  for (int a = 1; a <= 3; ++a) {
    const size_t at = CALLER * (AREAS / 16) * 34 + static_cast<size_t>(a - 1) * 2 + 2;
    const uint16_t now = static_cast<uint16_t>(after[at] | (after[at + 1] << 8));
    const uint16_t old = static_cast<uint16_t>(before[at] | (before[at + 1] << 8));
    const uint16_t fresh = static_cast<uint16_t>(MESSAGES[a - 1] + 1);  // count 0: all read
    if (now != old && now != fresh) {
      *why = "area " + std::to_string(a) + " holds " + std::to_string(now);
      return false;
    }
    expect[at] = after[at];
    expect[at + 1] = after[at + 1];
  }
  if (expect != after) {
    *why = "a byte outside the caller's values changed";
    return false;
  }
  return true;
}

std::string errtext(int e) { return plat::errtext(e); }

// The one message the checked routines give for a failed call.
std::string expected(FileOp op, const std::string& name, int error, int times, bool* fatal) {
  const std::string prefix = FATAL_PREFIX;
  const bool conflict = error == plat::DOSERR_ACCESS || error == plat::DOSERR_DEADLOCK;
  const bool ini = name.size() >= 11 && name.compare(name.size() - 11, 11, "KELDRAN.INI") == 0;
  *fatal = true;
  if (op == FileOp::close) return prefix + " closing file '" + name + "' : " + errtext(error);
  const bool retried = conflict && (op == FileOp::lock || op == FileOp::unlock || error == plat::DOSERR_ACCESS);
  if (retried && times < GFILE_ATTEMPTS) {
    *fatal = false;
    return "";
  }
  if (ini) {
    if (retried) return prefix + " " + FATAL_DEADLOCK + " " + name + "\n";
    *fatal = false;
    return "\nCould not open config file " + name + " : " + errtext(error);
  }
  if (retried) return prefix + " - " + FATAL_DEADLOCK + " " + name + "\n";
  switch (op) {
    case FileOp::open: return prefix + " - cannot open '" + name + "' : " + errtext(error);
    case FileOp::read: return prefix + " reading file '" + name + "': " + errtext(error);
    case FileOp::write: return prefix + " writeing file '" + name + "': " + errtext(error);
    case FileOp::lock: return prefix + " - cannot lock '" + name + "' : " + errtext(error);
    case FileOp::unlock: return prefix + " - cannot unlock '" + name + "' : " + errtext(error);
    default: return "";
  }
}

using e2e::endswith;

TEST(FaultsOnEveryCall, EachFileCallOfASessionFailsInTurn) {
  const std::string dir = e2e::tempdir("faults");
  ASSERT_TRUE(hostwriter::write(smallhost(), dir));
  const std::string lastcomb = dir + "/LASTCOMB.BBS";
  const std::vector<uint8_t> pristine = hostwriter::readfile(lastcomb);
  Terminal term;
  ASSERT_GE(term.slave, 0);

  // The whole session once without a fault: how many calls it makes.
  long total = 0;
  {
    Session s;
    testsupport::FaultyFiles files;
    s.dir = dir;
    s.files = &files;
    Outcome base = s.run(&term);
    ASSERT_EQ(base.code, 0) << base.messages;
    ASSERT_TRUE(base.drawn);
    EXPECT_TRUE(base.restored);
    // Seeks are never made to fail: they are not counted.
    total = static_cast<long>(files.calls().size() - files.count(FileOp::seek));
    std::string why;
    std::vector<uint8_t> after = hostwriter::readfile(lastcomb);
    ASSERT_TRUE(nopartialwrite(pristine, after, &why)) << why;
    ASSERT_NE(after, pristine);  // the three values were written
  }
  ASSERT_GT(total, 40);

  struct Variant {
    const char* what;
    int error;
    int times;
  };
  const Variant variants[] = {
      {"plain error", plat::DOSERR_SYSTEM + EIO, 1},
      {"conflict outlasting the attempts", plat::DOSERR_ACCESS, GFILE_ATTEMPTS},
      {"conflict giving way at the last attempt", plat::DOSERR_ACCESS, GFILE_ATTEMPTS - 1},
      {"deadlock outlasting the attempts", plat::DOSERR_DEADLOCK, GFILE_ATTEMPTS},
  };
  std::map<std::string, int> tried;
  for (long k = 0; k < total; ++k) {
    for (const Variant& v : variants) {
      hostwriter::write(smallhost(), dir);
      Session s;
      testsupport::FaultyFiles files;
      s.dir = dir;
      s.files = &files;
      files.failcall(static_cast<size_t>(k), static_cast<unsigned>(v.times), v.error);
      Outcome out = s.run(&term);
      const testsupport::FileCall* struck = files.struck();
      ASSERT_NE(struck, nullptr) << "call " << k;
      SCOPED_TRACE("call " + std::to_string(k) + " (" + opname(struck->op) + " of " + struck->name + "), " + v.what);
      ++tried[opname(struck->op)];
      bool fatal = false;
      const std::string message = expected(struck->op, struck->name, v.error, v.times, &fatal);
      if (fatal) {
        EXPECT_EQ(out.code, 1);
        EXPECT_TRUE(endswith(out.messages, message)) << out.messages;
        // One message, and nothing of the door after it.
        EXPECT_EQ(out.messages.find("Fatal Error"), out.messages.rfind("Fatal Error")) << out.messages;
      } else {
        EXPECT_EQ(out.code, 0) << out.messages;
        if (!message.empty()) {
          EXPECT_NE(out.messages.find(message), std::string::npos) << out.messages;
        }
      }
      EXPECT_TRUE(out.restored) << "the sysop's terminal was left in raw mode";
      std::string why;
      EXPECT_TRUE(nopartialwrite(pristine, hostwriter::readfile(lastcomb), &why)) << why;
    }
  }
  std::string figures;
  for (const auto& [op, n] : tried) figures += " " + op + " " + std::to_string(n);
  std::printf("[ figures  ] %ld file calls in the session, %ld faults tried:%s\n", total,
              total * static_cast<long>(std::size(variants)), figures.c_str());
}

// --- the caller's line drops ------------------------------------------------

struct DropCase {
  const char* state;
  bool paging;             // ATTR_PAUSE, a screen of 3 lines
  const char* typed;       // the caller's answers
  std::function<bool()> when;  // asked at each status: drop now?
  bool sysopchat;          // the sysop presses Alt-C at the prompt
  bool fill;               // the transmit buffer fills first
};

TEST(LineDrops, InEachStateTheDoorEndsWithinAPass) {
  const DropCase cases[] = {
      {"list", false, "", [] { return SessionState == SS_LIST && CurArea > 2; }, false, false},
      {"More", true, "", [] { return SessionState == SS_WAITMORE; }, false, false},
      {"End of List", false, "", [] { return SessionState == SS_WAITENTER; }, false, false},
      {"prompt", false, "\r", [] { return SessionState == SS_PROMPT; }, false, false},
      {"editing", false, "\r1-", [] { return SessionState == SS_EDIT && InputLen == 2; }, false, false},
      {"rescan", false, "\r1-3@0\r", [] { return SessionState == SS_COMMAND; }, false, false},
      {"chat", false, "\r", [] { return SysopPane.lines != nullptr; }, true, false},
      {"transmit blocked on a full buffer", false, "", [] { return SessionState == SS_LIST; }, false, true},
  };
  const std::string dir = e2e::tempdir("drops");
  Terminal term;
  ASSERT_GE(term.slave, 0);
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.state);
    hostwriter::Host host = smallhost();
    if (c.paging) {
      host.attributes = ATTR_PAUSE;
      host.screenLength = 3;
    }
    ASSERT_TRUE(hostwriter::write(host, dir));
    Session s;
    s.dir = dir;
    s.typed = c.typed;
    long dropped = -1;
    long blocked = 0;
    s.line.onstatus = [&](testsupport::FakeFossil& l) {
      if (dropped >= 0) return;
      if (!c.when()) return;
      if (c.fill && l.outroom) {
        l.outroom = false;  // the caller stops taking output
        return;
      }
      if (c.fill && ++blocked < 500) return;
      l.carrier = false;
      dropped = s.clock.readings;
    };
    bool pressed = false;
    s.onpass = [&] {
      if (c.sysopchat && !pressed && SessionState == SS_EDIT) {
        plat::console().pushkeys({0, 0x2E});
        pressed = true;
      }
    };
    Outcome out = s.run(&term);
    ASSERT_GE(dropped, 0) << "the state was never reached";
    EXPECT_EQ(out.code, 0) << out.messages;
    EXPECT_LE(out.passes - dropped, 1) << "passes after the drop";
    EXPECT_TRUE(out.restored);
    if (c.fill) {
      EXPECT_EQ(blocked, 500);
    }
  }
}

// --- the real program: signals and a flooding caller ------------------------

hostwriter::Host manyareas() {
  hostwriter::Host host;
  host.maxMsgAreas = 48;
  host.portNumber = 1;
  host.attributes = 0;
  for (int a = 1; a <= 48; ++a) {
    hostwriter::Area area;
    area.name = "An area with a long name, number " + std::to_string(a);
    area.messages = a;
    host.areas.push_back(area);
  }
  return host;
}

// A host of 1024 areas, written once: its list is longer than a line holds.
const std::string& thousandareas() {
  static const std::string dir = [] {
    std::string d = e2e::tempdir("thousand");
    hostwriter::Host host = manyareas();
    host.maxMsgAreas = 1024;
    host.areas.resize(1024, host.areas.back());
    host.attributes = ATTR_ANSI;
    host.lastCombCallers = 1;
    hostwriter::write(host, d);
    return d;
  }();
  return dir;
}

class SignalWhileBlocked : public ::testing::TestWithParam<int> {};

// The caller takes no output: the list of a thousand areas fills the line
// and the door's transmit waits on the full buffer when the signal comes.
// The sysop's terminal must still be put back.
TEST_P(SignalWhileBlocked, RestoresTheTerminal) {
  const std::string& dir = thousandareas();
  e2e::DoorRun run;
  run.hostdir = dir;
  run.line = e2e::Line::Pty;
  run.sysopTerminal = true;
  run.start();
  const int term = dup(run.sysopfd());
  ASSERT_GE(term, 0);
  // Nothing of the caller's line is read from here on.
  usleep(700 * 1000);
  struct termios during {};
  ASSERT_EQ(tcgetattr(term, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  run.kill(GetParam());
  EXPECT_EQ(run.wait(), 128 + GetParam());
  // What the line held when the door died: part of the list only.
  EXPECT_EQ(run.caller().find("End of List"), std::string::npos) << "the door was not blocked";
  struct termios after {};
  ASSERT_EQ(tcgetattr(term, &after), 0);
  const struct termios fresh = e2e::freshtermios();
  EXPECT_EQ(after.c_lflag, fresh.c_lflag);
  EXPECT_EQ(after.c_iflag, fresh.c_iflag);
  EXPECT_EQ(after.c_oflag, fresh.c_oflag);
  close(term);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileBlocked, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

long statuskb(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// Input faster than the door reads it waits in the line, not in the door.
TEST(FloodingCaller, MemoryStaysBounded) {
  const std::string dir = e2e::tempdir("flood");
  ASSERT_TRUE(hostwriter::write(manyareas(), dir));
  for (e2e::Line kind : {e2e::Line::Socket, e2e::Line::Pty}) {
    e2e::DoorRun run;
    run.hostdir = dir;
    run.line = kind;
    run.start();
    ASSERT_TRUE(run.waitcaller("End of List  "));
    run.sendcaller("\r");
    ASSERT_TRUE(run.waitcaller("[? = List] : "));
    const long before = statuskb(run.pid(), "VmRSS:");
    ASSERT_GT(before, 0);
    // Letters: the prompt takes none of them, so nothing is echoed and the
    // door only reads. The send gives up after its own few seconds.
    run.sendcaller(std::string(size_t{1} << 20, 'x'));
    const long peak = statuskb(run.pid(), "VmHWM:");
    std::printf("[ figures  ] %s caller flooding: resident %ld kB before, peak %ld kB\n",
                kind == e2e::Line::Socket ? "socket" : "pty", before, peak);
    EXPECT_LT(peak - before, 4096) << "kB grown";
    run.kill(SIGTERM);
    run.wait();
  }
}

}  // namespace

namespace {

// Signals at any moment of a busy door, drawing for the sysop and listing
// for the caller: each must end the door at once with the terminal back.
TEST(SignalsAtAnyMoment, EndTheDoorWithTheTerminalRestored) {
  const int signals[] = {SIGHUP, SIGTERM, SIGINT};
  int wrong = 0;
  for (int i = 0; i < 12; ++i) {
    e2e::DoorRun run;
    run.hostdir = thousandareas();
    run.line = e2e::Line::Pty;
    run.sysopTerminal = true;
    run.start();
    const int term = dup(run.sysopfd());
    // Somewhere in the list of a thousand areas, which the caller reads.
    run.drain(10 + (i * 37) % 150);
    const int sig = signals[i % 3];
    run.kill(sig);
    const int code = run.wait(3000);
    if (code != 128 + sig) ++wrong;
    EXPECT_EQ(code, 128 + sig) << "round " << i;
    struct termios after {};
    ASSERT_EQ(tcgetattr(term, &after), 0);
    EXPECT_EQ(after.c_lflag, e2e::freshtermios().c_lflag) << "round " << i;
    close(term);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
