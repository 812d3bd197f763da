// The sysop's terminal, the real door on a pty of its own: a terminal that
// goes away while the door runs with SIGHUP ignored (as under nohup), a
// caller whose line stalls while the status line is on, and Ctrl-Z and fg
// in a shell with job control.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

constexpr uint8_t ANSI = 0x08;
const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string ENDLIST = "End of List";
const std::string CHATFRAME = "\xc9Sysop[ESC to exit]";

hostwriter::Host host(int port, int areas) {
  hostwriter::Host h;
  h.portNumber = static_cast<uint8_t>(port);
  h.userRecord = 7;
  h.attributes = ANSI;
  h.maxMsgAreas = static_cast<uint16_t>(areas < 48 ? 48 : (areas + 15) / 16 * 16);
  for (int a = 1; a <= areas; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = 40;
    h.areas.push_back(area);
  }
  return h;
}

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The door with a KELDRAN.INI of its own that keeps a log, and the sysop's
// terminal on a pty; returns the log's path.
std::string setup(DoorRun& run, int port, int areas, const std::string& ini, const std::string& tag) {
  run.hostdir = e2e::tempdir(tag);
  EXPECT_TRUE(hostwriter::write(host(port, areas), run.hostdir));
  const std::string doordir = e2e::tempdir(tag + "-door");
  run.exe = e2e::copydoor(doordir);
  const std::string log = doordir + "/door.log";
  std::ofstream(doordir + "/KELDRAN.INI", std::ios::binary) << "LogFile = " << log << "\n" << ini;
  run.port = port;
  run.sysopTerminal = true;
  return log;
}

// Text from mark on in what the caller received.
bool callergets(DoorRun& run, size_t mark, const std::string& text, int ms = 8000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (run.caller().find(text, mark) != std::string::npos) return true;
    run.drain(20);
  }
  return false;
}

// ---- a terminal that goes ------------------------------------------------------

// The log says the sysop's terminal went (a hang-up on it), and after that
// how the session ended.
void expectheadlessthen(const std::string& log, const char* end) {
  const std::string text = readfile(log);
  const size_t gone = text.find(" headless reason=hangup\n");
  ASSERT_NE(gone, std::string::npos) << text;
  EXPECT_NE(text.find(std::string(" end reason=") + end + "\n", gone), std::string::npos) << text;
}

// The terminal closes during the chat: the chat ends as if the sysop had
// pressed ESC, the caller gets the prompt back and is served headless,
// and the door ends when the caller leaves.
TEST(SysopTerminalGone, DuringTheChatTheChatEndsAndTheCallerIsServed) {
  DoorRun run;
  const std::string log = setup(run, 1, 3, "InactivityTimeOut = 20\n", "gone-chat");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  run.sendsysop(ESC + "c");
  ASSERT_TRUE(run.waitcaller(CHATFRAME)) << run.caller();
  const size_t mark = run.caller().find(CHATFRAME);

  run.closesysop();
  ASSERT_TRUE(callergets(run, mark, PROMPT)) << "the chat did not end: " << run.caller().substr(mark);
  // Served headless: a command is carried out and the prompt comes back.
  const size_t again = run.caller().size();
  run.sendcaller("?\r");
  ASSERT_TRUE(callergets(run, again, ENDLIST)) << run.caller().substr(again);
  run.sendcaller("\r");
  ASSERT_TRUE(callergets(run, again, PROMPT)) << run.caller().substr(again);
  run.closecaller();
  EXPECT_EQ(run.wait(5000), 0) << run.err();

  expectheadlessthen(log, "hangup");
}

// At the prompt of a session with a caller the door goes on too, and the
// inactivity rule still ends it.
TEST(SysopTerminalGone, AtThePromptTheCallerIsServedToTheEnd) {
  DoorRun run;
  const std::string log = setup(run, 1, 3, "InactivityTimeOut = 2\n", "gone-prompt");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  run.closesysop();
  EXPECT_EQ(run.wait(8000), 0) << run.err();
  expectheadlessthen(log, "inactive");
}

// A local session has nobody left to serve: it ends at once, as a
// headless door with nobody on the line does.
TEST(SysopTerminalGone, ALocalSessionEnds) {
  DoorRun run;
  const std::string log = setup(run, 0, 3, "", "gone-local");
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitsysop("End of List")) << run.sysop();
  run.sendsysop("\r");
  ASSERT_TRUE(run.waitsysop("Enter area-number")) << run.sysop();
  run.closesysop();
  EXPECT_EQ(run.wait(5000), 0) << run.err();
  expectheadlessthen(log, "hangup");
}

// While the door waits for a caller who reads nothing, the terminal goes:
// the wait goes on with the line's rules, and when the caller reads again
// the session carries on to its end.
TEST(SysopTerminalGone, DuringAWaitForTheLine) {
  DoorRun run;
  const std::string log = setup(run, 1, 1024, "", "gone-stall");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.stallcaller(true);
  run.start();
  // The list fills the line, and the door waits for it.
  ASSERT_TRUE(run.waitsysop("UnRead: ")) << run.sysop();
  run.closesysop();
  run.drain(300);
  run.stallcaller(false);
  ASSERT_TRUE(run.waitcaller(ENDLIST, 15000)) << run.caller().size();
  run.sendcaller("\r");
  ASSERT_TRUE(callergets(run, run.caller().rfind(ENDLIST), PROMPT)) << run.caller().size();
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(8000), 0) << run.err();
  expectheadlessthen(log, "left");
}

// ---- the status line during a stall -------------------------------------------------

// A caller who reads nothing holds the door in a wait for the line; the
// status line's clock goes on once a second all the same.
TEST(SysopTerminalStatusLine, ItsClockGoesOnWhileTheLineIsStalled) {
  DoorRun run;
  setup(run, 1, 1024, "StatusLine = 1\n", "status-stall");
  run.line = Line::Pty;
  run.stallcaller(true);
  run.start();
  // The status row shows the time on line as m:ss; wait for two of its
  // seconds while the caller never reads.
  auto shows = [&](const std::string& time) {
    for (int waited = 0; waited < 8000; waited += 20) {
      e2e::VtScreen vt(run.sysopRows, run.sysopCols);
      vt.feed(run.sysop());
      if (vt.row(run.sysopRows - 1).find(" " + time + " ") != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  };
  ASSERT_TRUE(shows("0:00")) << run.sysop();
  EXPECT_TRUE(shows("0:02"));
  EXPECT_TRUE(shows("0:04"));
  EXPECT_EQ(run.caller().find(ENDLIST), std::string::npos) << "the caller was never stalled";
  run.sendsysop(ESC + "q");
  EXPECT_EQ(run.wait(5000), 0) << run.err();
}

// ---- job control --------------------------------------------------------------------

// An interactive bash with job control on a pty of 80x25, as the sysop's
// terminal: the test types at it and reads the screen it shows.
class JobShell {
public:
  JobShell(const std::string& hostdir, const std::string& line) {
    winsize ws{};
    ws.ws_row = ROWS;
    ws.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    const std::string hbx = "HBX=" + hostdir;
    std::vector<std::string> envstore = {"PATH=/usr/bin:/bin", "HOME=" + hostdir, "TERM=xterm-256color",
                                         "LANG=C.UTF-8", "PS1=jobs$ ", hbx, "TASK=1", "KELDRAN_COM1=" + line};
    std::vector<char*> envv;
    for (auto& e : envstore) envv.push_back(e.data());
    envv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      if (slave > 2) close(slave);
      if (chdir(hostdir.c_str()) != 0) _exit(126);
      for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
      char* argv[] = {const_cast<char*>("bash"), const_cast<char*>("--norc"), const_cast<char*>("--noprofile"),
                      const_cast<char*>("-i"), nullptr};
      execve("/bin/bash", argv, envv.data());
      _exit(127);
    }
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~JobShell() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return master_ >= 0 && pid_ > 0; }
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "type";
  }
  // Waits until the screen satisfies want, reading what comes meanwhile.
  bool until(const std::function<bool(const e2e::VtScreen&)>& want, int ms = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (want(vt)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) == 1) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) vt.feed(std::string(buf, static_cast<size_t>(n)));
      }
    }
  }
  bool shows(const std::string& text, int ms = 8000) {
    return until([&](const e2e::VtScreen& v) { return v.text().find(text) != std::string::npos; }, ms);
  }
  // The terminal's modes as the door or the shell left them.
  termios modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

  static constexpr int ROWS = 25;
  e2e::VtScreen vt{ROWS, 80};

private:
  int master_ = -1;
  pid_t pid_ = -1;
};

// The caller's line for the door in the shell: a pty whose slave the door
// opens by name; the test reads and types at its master.
struct CallerPty {
  CallerPty() {
    int slave = -1;
    char path[256] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    close(slave);
    name = path;
  }
  ~CallerPty() {
    if (master >= 0) close(master);
  }
  // The master shows a hang-up until the door opens its side: looked at
  // every 20 ms meanwhile.
  bool gets(const std::string& text, size_t from = 0, int ms = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) == 1 && (p.revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      } else if (p.revents != 0) {
        usleep(20000);
      }
    }
    return true;
  }
  void type(const std::string& bytes) {
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "type";
  }
  // The door closed its side: the master shows a hang-up once all is read.
  bool closed(int ms = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (n <= 0 || (p.revents & POLLHUP)) return true;
    }
    return false;
  }
  termios modes() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
  int master = -1;
  std::string name;
  std::string got;
};

// Ctrl-Z gives the shell its terminal back, cooked, and stops the door,
// leaving the caller's line as it is; fg brings the whole screen back in
// raw mode, and the hot keys and the caller are served again.
TEST(JobControl, CtrlZAndFgLeaveAWorkingScreen) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash for job control";
  const std::string dir = e2e::tempdir("jobs");
  ASSERT_TRUE(hostwriter::write(host(1, 3), dir));
  CallerPty caller;
  ASSERT_FALSE(caller.name.empty());
  JobShell shell(dir, caller.name);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.shows("jobs$ ")) << shell.vt.text();
  shell.type(std::string(KELDRAN_EXE) + "\r");
  ASSERT_TRUE(caller.gets(ENDLIST)) << caller.got;
  caller.type("\r");
  ASSERT_TRUE(caller.gets(PROMPT)) << caller.got;
  ASSERT_TRUE(shell.shows(PROMPT)) << shell.vt.text();
  EXPECT_EQ(shell.modes().c_lflag & ICANON, 0u);
  const termios line = caller.modes();

  shell.type("\x1a");
  ASSERT_TRUE(shell.shows("Stopped")) << shell.vt.text();
  EXPECT_TRUE(e2e::sameterm(caller.modes(), line)) << "the caller's line was changed";
  // The shell has its terminal: what is typed is echoed and run.
  shell.type("echo $((6 * 7))\r");
  ASSERT_TRUE(shell.shows("\n42")) << shell.vt.text();

  // The repaint clears what the shell wrote, with or without an
  // alternate screen.
  shell.type("fg\r");
  ASSERT_TRUE(shell.until([](const e2e::VtScreen& v) {
    const std::string text = v.text();
    return text.find("Stopped") == std::string::npos && text.find(PROMPT) != std::string::npos &&
           text.find("Area 3") != std::string::npos;
  })) << shell.vt.text();
  EXPECT_EQ(shell.modes().c_lflag & (ICANON | ECHO), 0u);
  // The hot keys at once, with no Enter first.
  shell.type(ESC + "c");
  ASSERT_TRUE(shell.shows("Sysop[ESC to exit]")) << shell.vt.text();
  shell.type(ESC);
  ASSERT_TRUE(shell.until([](const e2e::VtScreen& v) {
    return v.text().find("Sysop[ESC") == std::string::npos && v.text().find(PROMPT) != std::string::npos;
  })) << shell.vt.text();
  const size_t mark = caller.got.size();
  caller.type("?\r");
  ASSERT_TRUE(caller.gets(ENDLIST, mark)) << caller.got.substr(mark);
  caller.type("\r");
  ASSERT_TRUE(caller.gets(PROMPT, caller.got.find(ENDLIST, mark))) << caller.got.substr(mark);
  caller.type("\r");
  ASSERT_TRUE(caller.closed()) << "the door did not end";
  shell.type("echo done-$((1 + 2))\r");
  EXPECT_TRUE(shell.shows("\ndone-3")) << shell.vt.text();
}

}  // namespace
