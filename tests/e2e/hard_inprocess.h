// The door in-process for the hardening tests: the platform doubles of a
// caller's line and of the clock, a pty standing in for the sysop's
// terminal, and a session run from start-up to its end (or its fatal exit)
// with every global the door keeps put back before and after.
#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat/chat.h"
#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "support_lib/resetdoor.h"
#include "door/comport.h"
#include "door/lansi.h"
#include "hostdata/hostimages.h"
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
#include "support/gfile.h"

namespace hard {

// --- the door in-process ----------------------------------------------------

struct Terminal {
  int master = -1, slave = -1;
  struct termios original {};
  std::atomic<bool> stop{false};
  std::thread reader;
  Terminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave, &original);
    // The drawing must never block on a full pty.
    reader = std::thread([this] {
      char buf[4096];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
      }
    });
  }
  ~Terminal() {
    stop = true;
    if (reader.joinable()) reader.join();
    close(slave);
    close(master);
  }
  bool restored() const {
    struct termios now {};
    if (tcgetattr(slave, &now) != 0) return false;
    return now.c_iflag == original.c_iflag && now.c_oflag == original.c_oflag &&
           now.c_cflag == original.c_cflag && now.c_lflag == original.c_lflag &&
           std::memcmp(now.c_cc, original.c_cc, sizeof now.c_cc) == 0;
  }
};

struct Outcome {
  int code = -1;           // 0 at a normal end, else the fatal exit's code
  std::string messages;    // the console messages
  bool restored = false;   // the sysop's terminal as before
  bool drawn = false;      // it was in raw mode while the door ran
  long passes = 0;
  std::string sent;        // what the caller received
};


struct Session {
  std::string dir;
  plat::FileServices* files = nullptr;  // nullptr: the real services
  // The caller's line: a lowered DTR hangs up; onstatus runs at every
  // status request.
  testsupport::FakeFossil line;
  // The session reads the clock once a pass, after the state's step: the
  // readings count passes, and onticks is where a caller answers what the
  // door now waits for. A pass is one tick; a pause does not move it.
  testsupport::ManualClock clock;

  Session() {
    line.dtrhangsup = true;
    clock.step = 1;
    clock.pausemoves = false;
  }
  // The caller's answers, one per key the door waits for: at More, at
  // End of List, then the command lines.
  std::string typed = "\r1-3@0\r\r";
  std::vector<std::string> switches;  // the door's command line after its name
  std::function<void()> onpass;  // extra per-pass script

  bool waiting() const {
    return SessionState == SS_WAITENTER || SessionState == SS_EDIT || SessionState == SS_WAITMORE;
  }

  // term: the sysop's terminal, or nullptr for a headless console.
  Outcome run(Terminal* term) {
    Outcome out;
    std::unique_ptr<plat::HeapServices> heap(plat::newheap(size_t{4} << 20));
    std::unique_ptr<plat::Console> con;
    testsupport::DoubleGuard guard;
    guard.heap(*heap);
    testsupport::resetdoor();
    con = std::make_unique<plat::Console>(25);
    guard.console(*con);
    out.drawn = term != nullptr && con->attach(term->slave, term->slave);
    if (files) guard.files(*files);
    guard.fossil(line).clock(clock);
    setenv("HBX", dir.c_str(), 1);
    setenv("TASK", "1", 1);
    // Standard I/O is not the sysop's terminal here: the pty is.
    setenv("KELDRAN_COM99", "stdio", 1);
    size_t next = 0;
    clock.onticks = [&] {
      if (onpass) onpass();
      if (waiting() && line.input.empty() && next < typed.size())
        line.input.push_back(static_cast<uint8_t>(typed[next++]));
      // A caller with nothing more to type is let go by the inactivity
      // rule; ten seconds a pass bring that about at once.
      if (waiting() && line.input.empty() && next == typed.size()) clock.step = 182;
    };
    std::string program = dir + "/KELDRAN";
    std::vector<char*> argv = {program.data()};
    for (std::string& sw : switches) argv.push_back(sw.data());
    argv.push_back(nullptr);
    {
      testsupport::Capture capture;
      try {
        out.code = keldranmain(static_cast<int>(argv.size() - 1), argv.data());
      } catch (const testsupport::FatalExit& e) {
        out.code = e.code;
      }
      out.messages = capture.text();
    }
    out.restored = term == nullptr || term->restored();
    out.passes = clock.readings;
    out.sent = line.sent;
    con->detach();
    testsupport::resetdoor();
    unsetenv("KELDRAN_COM99");
    return out;
  }
};

}  // namespace hard
