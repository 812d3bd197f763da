// The stall bound over a whole session: the door in-process on the real
// FOSSIL adapter and a real socket, whose caller types a rescan of every
// area and then reads nothing more. The clock is the test's, so a minute
// passes without the wait.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/manualclock.h"
#include "e2e/hard_inprocess.h"
#include "mkhost/hostwriter.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/os/heap.h"
#include "session/session.h"
#include "startup/keldranmain.h"
#include "support_lib/doorrun.h"
#include "support_lib/resetdoor.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t AREAS = 320;
constexpr uint16_t CALLER = 1;
constexpr int MESSAGES = 40;

hostwriter::Host host(bool rescanned) {
  hostwriter::Host h;
  h.maxMsgAreas = AREAS;
  h.portNumber = 1;
  h.userRecord = CALLER;
  h.attributes = 0;
  h.lastCombCallers = 3;
  for (int a = 1; a <= AREAS; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = MESSAGES;
    h.areas.push_back(area);
    h.lastRead[{0, a}] = static_cast<uint16_t>(1000 + a);
    h.lastRead[{CALLER, a}] = rescanned ? MESSAGES + 1 : static_cast<uint16_t>(a % 7);
    h.lastRead[{2, a}] = static_cast<uint16_t>(2000 + a);
  }
  return h;
}

std::string screenrow(const plat::Console& con, int row) {
  std::string text;
  for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) text += static_cast<char>(con.cell(col, row).ch);
  return text;
}

TEST(StallBound, ASessionWhoseCallerStopsReadingEndsAsStalled) {
  const std::string dir = e2e::tempdir("stall-inprocess");
  ASSERT_TRUE(hostwriter::write(host(false), dir));
  std::ofstream(dir + "/KELDRAN.INI") << "LogFile = door.log\n";
  const std::string expectdir = e2e::tempdir("stall-expect");
  ASSERT_TRUE(hostwriter::write(host(true), expectdir));

  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const int caller = sv[0], door = sv[1];
  int small = 4096;
  ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

  hard::Terminal term;
  ASSERT_GE(term.slave, 0);
  std::unique_ptr<plat::HeapServices> heap(plat::newheap(size_t{4} << 20));
  testsupport::DoubleGuard guard;
  guard.heap(*heap);
  testsupport::resetdoor();
  auto con = std::make_unique<plat::Console>(25);
  guard.console(*con);
  ASSERT_TRUE(con->attach(term.slave, term.slave));
  setenv("HBX", dir.c_str(), 1);
  setenv("TASK", "1", 1);
  setenv("KELDRAN_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
  setenv("KELDRAN_COM99", "stdio", 1);  // standard I/O is not the sysop's terminal

  // The caller, run from the clock: reads what came, answers the end of
  // the list, types the command and, once the door acts on it, reads
  // nothing more. Each reading after that moves the clock a second on.
  testsupport::ManualClock clock;
  clock.pausemoves = false;
  clock.sleepms = 10;
  std::string received;
  bool entered = false, commanded = false, stalled = false;
  clock.onticks = [&] {
    if (stalled) return;
    if (commanded && SessionState == SS_COMMAND) {
      stalled = true;
      clock.step = 19;
      return;
    }
    char buf[4096];
    for (ssize_t n; (n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;) received.append(buf, static_cast<size_t>(n));
    if (!entered && SessionState == SS_WAITENTER) {
      entered = send(caller, "\r", 1, 0) == 1;
    } else if (entered && !commanded && SessionState == SS_EDIT) {
      const std::string command = "1-" + std::to_string(AREAS) + "@0\r";
      commanded = send(caller, command.data(), command.size(), 0) == static_cast<ssize_t>(command.size());
    }
  };
  guard.clock(clock);

  // Without the bound the door would wait for ever: the caller hangs up
  // after a while, and the test fails.
  std::atomic<bool> finished{false}, rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(100ms);
    if (!finished) {
      rescued = true;
      shutdown(caller, SHUT_RDWR);
    }
  });

  int code = -1;
  std::string messages;
  {
    testsupport::Capture capture;
    std::string program = dir + "/KELDRAN";
    char* argv[] = {program.data(), nullptr};
    try {
      code = keldranmain(1, argv);
    } catch (const testsupport::FatalExit& e) {
      code = e.code;
    }
    messages = capture.text();
  }
  finished = true;
  watchdog.join();
  const bool restored = term.restored();
  // What the sysop saw last: the report of the last area.
  std::string shown;
  for (int row = 1; row <= 23; ++row) shown += screenrow(*con, row) + "\n";

  con->detach();
  testsupport::resetdoor();
  unsetenv("KELDRAN_COM1");
  unsetenv("KELDRAN_COM99");
  close(caller);
  close(door);

  ASSERT_TRUE(stalled) << received;
  EXPECT_FALSE(rescued) << "the door waited for the stalled line past its bound";
  EXPECT_EQ(code, 0) << messages;
  EXPECT_TRUE(restored) << "the sysop's terminal was left as the door had it";
  // The command was carried out whole: every area read, nothing else moved.
  EXPECT_EQ(hostwriter::readfile(dir + "/LASTCOMB.BBS"), hostwriter::readfile(expectdir + "/LASTCOMB.BBS"));
  EXPECT_NE(shown.find(std::to_string(AREAS) + "  Total: " + std::to_string(MESSAGES)), std::string::npos) << shown;
  // The log tells the stall from a caller who hung up.
  std::ifstream log(dir + "/door.log");
  std::string line, last;
  while (std::getline(log, line)) last = line;
  EXPECT_TRUE(e2e::endswith(last, " end reason=stalled")) << last;
}

}  // namespace
