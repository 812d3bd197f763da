// How each session end reaches the log, through the real door; and a log
// that cannot be opened or written, which warns once while the session
// runs on as if there were none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string RESCAN_PROMPT = "Enter area-number@msg-count [? = List] : ";

hostwriter::Host onearea() {
  hostwriter::Host h = e2e::testhost({e2e::area("General", 4)}, 0, 1);
  h.maxMsgAreas = 16;
  h.lastCombCallers = 2;
  return h;
}

// A host and a copy of the door with its own KELDRAN.INI.
struct LoggedDoor {
  std::string dir = e2e::tempdir("logends");
  DoorRun run;
  // Leaves the door unstarted so that a test can set arguments, line and environment first. The
  // copy in a directory of its own keeps these settings apart from other runs.
  explicit LoggedDoor(const std::string& ini, hostwriter::Host host = onearea()) {
    EXPECT_TRUE(hostwriter::write(host, dir + "/host"));
    std::filesystem::create_directories(dir + "/door");
    run.exe = e2e::copydoor(dir + "/door");
    std::ofstream(dir + "/door/KELDRAN.INI") << ini;
    run.hostdir = dir + "/host";
    run.line = Line::Pty;
  }
  // LogFile = door.log is a relative name and is taken from the door's own directory, not from the
  // host's.
  std::vector<std::string> log() const {
    std::ifstream in(dir + "/door/door.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string lastline() const {
    const std::vector<std::string> lines = log();
    return lines.empty() ? "" : lines.back();
  }
};

// Cuts a line like "... pid=99 end reason=left" down to "end reason=left". A line of another kind
// comes back whole, so a failed comparison shows it.
std::string tail(const std::string& line) {
  const size_t at = line.find(" end ");
  return at == std::string::npos ? line : line.substr(at + 1);
}

TEST(LogEndsE2E, EachEndIsLoggedWithItsReason) {
  struct Case {
    const char* reason;
    std::string ini = "";
    std::vector<std::string> args = {};
    Line line = Line::Pty;
    bool sysop = false;
    // Drives the session from its start to the point where it ends; the test itself then waits for
    // the exit.
    std::function<void(DoorRun&)> act;
    int code = 0;
  };
  // Declared ahead of the cases because their functions hold a reference to it.
  const auto toprompt = [](DoorRun& run, const std::string& prompt) {
    ASSERT_TRUE(run.waitcaller("End of List  ")) << run.caller();
    run.sendcaller("\r");
    ASSERT_TRUE(run.waitcaller(prompt)) << run.caller();
  };
  const std::vector<Case> cases = {
      {"left", "", {}, Line::Pty, false, [&](DoorRun& run) {
         toprompt(run, RESCAN_PROMPT);
         run.sendcaller("\r");
       }},
      {"chosen", "", {"/CA"}, Line::Pty, false, [&](DoorRun& run) {
         toprompt(run, "Change to another mail area [?=list] : ");
         run.sendcaller("1\r");
       }},
      {"hangup", "", {}, Line::Pty, false, [](DoorRun& run) {
         ASSERT_TRUE(run.waitcaller("End of List  "));
         // The caller's side closes without a word typed, in the middle of the session.
         run.closecaller();
       }},
      {"alt-q", "", {}, Line::Socket, true, [](DoorRun& run) {
         ASSERT_TRUE(run.waitcaller("End of List  "));
         // A terminal sends Alt and a letter as escape and that letter. It has to come from the
         // sysop's side, so these cases ask for a sysop terminal.
         run.sendsysop("\x1bq");
       }},
      {"alt-h", "", {}, Line::Socket, true, [](DoorRun& run) {
         ASSERT_TRUE(run.waitcaller("End of List  "));
         run.sendsysop("\x1bh");
       }},
      {"inactive", "InactivityTimeOut = 1\n", {}, Line::Pty, false, [](DoorRun& run) {
         // Sends nothing more: the door has to end the session by itself through its timeout.
         ASSERT_TRUE(run.waitcaller("End of List  "));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    LoggedDoor door("LogFile = door.log\n" + c.ini);
    door.run.args = c.args;
    door.run.line = c.line;
    door.run.sysopTerminal = c.sysop;
    door.run.start();
    c.act(door.run);
    EXPECT_EQ(door.run.wait(), c.code) << door.run.out();
    const std::vector<std::string> lines = door.log();
    // Protects front() and back() from an empty log.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find(" start port=1 line=\""), std::string::npos) << lines.front();
    EXPECT_EQ(tail(lines.back()), std::string("end reason=") + c.reason);
    // A chosen area adds one line of its own between start and end; the other ends are not held to
    // a number of lines.
    if (std::string(c.reason) == "chosen") {
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_NE(lines[1].find(" choose area=1 cmd=\"1\""), std::string::npos) << lines[1];
    }
  }
}

TEST(LogEndsE2E, AFatalEndLogsTheMessageTheConsoleShows) {
  hostwriter::Host host = onearea();
  host.portNumber = 2;
  LoggedDoor door("LogFile = door.log\n", host);
  // Points the line of port 2 at a path that does not exist, so the door fails before any caller
  // is there.
  door.run.env["KELDRAN_COM2"] = door.dir + "/no-such-line";
  door.run.start();
  EXPECT_EQ(door.run.wait(), 1);
  const std::string detail = "KELDRAN_COM2=" + door.dir + "/no-such-line: No such file or directory";
  EXPECT_TRUE(e2e::endswith(door.run.out(), "\n\aFossil initialisation error\n" + detail + "\n")) << door.run.out();
  const std::vector<std::string> lines = door.log();
  ASSERT_EQ(lines.size(), 2u);
  // The start line is logged before the line is opened, so even a run that fails there has both a
  // start and an end.
  EXPECT_TRUE(e2e::endswith(lines[0], " start port=2 line=\"" + door.dir + "/no-such-line\"")) << lines[0];
  // The console shows the message on two lines; in the log the line break becomes the four
  // characters \x0a, which keeps one event on one line.
  EXPECT_EQ(tail(lines[1]), "end reason=fatal message=\"Fossil initialisation error\\x0a" + detail + "\"");
}

// The session runs as it does without a log: a rescan, the caller leaves.
void runsession(LoggedDoor& door) {
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  door.run.sendcaller("\r");
  ASSERT_TRUE(door.run.waitcaller(RESCAN_PROMPT));
  door.run.sendcaller("1@0\r");
  ASSERT_TRUE(door.run.waitcaller("General"));
  door.run.drain(200);
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  const std::vector<uint8_t> lastcomb = hostwriter::readfile(door.dir + "/host/LASTCOMB.BBS");
  // No last-read value was set, and 1@0 on four messages stores 4 - 0 + 1 = 5: the rescan reaches
  // the file although nothing can be logged.
  EXPECT_EQ(hostwriter::lastreadat(lastcomb, 16, 1, 1), 5);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LogEndsE2E, ALogThatCannotBeOpenedGivesOneWarning) {
  // The directory "missing" is never made, so opening the log fails.
  LoggedDoor door("LogFile = missing/door.log\n");
  runsession(door);
  const std::string warning =
      "\nCould not open log file " + door.dir + "/door/missing/door.log : No such file or directory\n";
  // The session would log a start, a rescan and an end, yet the warning may appear only once.
  EXPECT_EQ(count(door.run.out(), warning), 1u) << door.run.out();
  // The warning belongs directly behind the reading of the settings, before the session begins.
  EXPECT_NE(door.run.out().find("\nRead config file ..." + warning), std::string::npos) << door.run.out();
}

// A log that is no regular file (a device, a FIFO with or without a
// reader) is refused like one that cannot be opened; writes that fail are
// the in-process tests' part.
TEST(LogEndsE2E, ALogThatIsNoFileGivesOneWarning) {
  const std::string fifos = e2e::tempdir("logends-fifo");
  const std::string unread = fifos + "/unread.log", read = fifos + "/read.log";
  ASSERT_EQ(mkfifo(unread.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(read.c_str(), 0644), 0);
  const int reader = open(read.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const std::string& log : {std::string("/dev/full"), unread, read}) {
    SCOPED_TRACE(log);
    LoggedDoor door("LogFile = " + log + "\n");
    runsession(door);
    const std::string warning = "\nCould not open log file " + log + " : Not a regular file\n";
    EXPECT_EQ(count(door.run.out(), warning), 1u) << door.run.out();
  }
  close(reader);
}

}  // namespace
