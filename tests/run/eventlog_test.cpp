// The log in-process: the lines of a session with a time of the test's
// choosing, the end that a fatal message makes, and a log that cannot be
// opened or written, which warns once and is dropped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "hostdata/hostimages.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "run/eventlog.h"
#include "run/runrecords.h"
#include "support/fatal.h"
#include "support_lib/doorrun.h"

namespace {

// The time of day the test says; ticks play no part in the log.
class FixedTime : public plat::Clock {
public:
  int64_t now = 1798070341;  // 2026-12-23T23:59:01Z
  uint32_t ticks() override { return 0; }
  void pause(unsigned) override {}
  int msuntil(uint32_t) override { return 0; }
  int64_t wallclock() override { return now; }
};

// The newlines are stripped. A file that cannot be opened gives no lines, so back() on the result
// needs a log that was really written.
std::vector<std::string> readlines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EventLog : public ::testing::Test {
protected:
  void SetUp() override {
    dir = e2e::tempdir("eventlog");
    guard.clock(clock);
    // The prefix of each line comes from here: TASK gives node=3 and the user record gives
    // user=42. Port 0 is what makes the start line say "local".
    setenv("TASK", "3", 1);
    wr16(ExitInfo, EI_USERRECORD, 42);
    ExitInfo[EI_PORTNUMBER] = 0;
    LogFile = dir + "/door.log";
    SessionEnd = END_NONE;
  }
  // These are globals that outlive the fixture, so whatever a test leaves in them would reach the
  // next one.
  void TearDown() override {
    logclose();
    LogFile.clear();
    SessionEnd = END_NONE;
    std::memset(ExitInfo, 0, sizeof ExitInfo);
  }
  // This holds only while the clock stands at its first value; a test that moves it has to build
  // its own prefix.
  std::string prefix() const {
    return "2026-12-23T23:59:01Z node=3 user=42 pid=" + std::to_string(getpid()) + " ";
  }

  FixedTime clock;
  std::string dir;
  // Declared after the clock, so it is destroyed first, while the clock it was given still exists.
  testsupport::DoubleGuard guard;
};

TEST_F(EventLog, ASessionsLinesInOrder) {
  testsupport::Capture capture;
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the log opens it. Finding it there afterwards shows that the log appends.
  std::ofstream(LogFile) << "an earlier line\n";
  logstart();
  logset(7, 123, 130, 1234, "1-3 7@0");
  // From 23:59:01 this passes midnight to 00:00:02, so the date has to move as well as the time.
  clock.now += 61;
  logchoice(12, " 12 ");
  SessionEnd = END_ALTQ;
  logend();
  // Nothing after the end reaches the file.
  logset(1, 1, 1, 2, "late");
  // A log that works puts nothing on the screen.
  EXPECT_EQ(capture.text(), "");
  const std::string later = "2026-12-24T00:00:02Z node=3 user=42 pid=" + std::to_string(getpid()) + " ";
  EXPECT_EQ(readlines(LogFile), (std::vector<std::string>{
                                    "an earlier line",
                                    prefix() + "start port=0 line=\"local\"",
                                    prefix() + "set area=7 old=123 new=130 pos=1234 lastcomb=\"\" cmd=\"1-3 7@0\"",
                                    later + "choose area=12 cmd=\" 12 \"",
                                    later + "end reason=alt-q",
                                }));
}

TEST_F(EventLog, EveryReasonHasItsWord) {
  const std::pair<EndReason, const char*> reasons[] = {
      {END_NONE, "unknown"},   {END_LEFT, "left"},         {END_CHOSEN, "chosen"},
      {END_CARRIER, "hangup"}, {END_ALTH, "alt-h"},        {END_ALTQ, "alt-q"},
      {END_INACTIVE, "inactive"}, {END_STALLED, "stalled"},
  };
  // Each round appends a start and an end line to the same file, so the last line belongs to the
  // current reason. END_FATAL is absent because gfatal() sets it, as the next test shows.
  for (const auto& [reason, word] : reasons) {
    logstart();
    SessionEnd = reason;
    logend();
    EXPECT_EQ(readlines(LogFile).back(), prefix() + "end reason=" + word);
  }
}

TEST_F(EventLog, AFatalEndLogsItsMessage) {
  testsupport::Capture capture;
  logstart();
  // The screen gets the message whole, with a newline added. The log drops the leading newline and
  // bell and writes the inner newline as \x0a, so the entry stays on one line.
  EXPECT_THROW(gfatal("\n\aThis program requires Harbex v1.02\nYou are using version %s", "1.01"),
               testsupport::FatalExit);
  EXPECT_EQ(capture.text(), "\n\aThis program requires Harbex v1.02\nYou are using version 1.01\n");
  EXPECT_EQ(SessionEnd, END_FATAL);
  EXPECT_EQ(readlines(LogFile).back(),
            prefix() + "end reason=fatal message=\"This program requires Harbex v1.02\\x0aYou are using version 1.01\"");
  // Once ended, a later fatal end finds no log.
  EXPECT_THROW(gfatal("%s", "\n\aagain"), testsupport::FatalExit);
  EXPECT_EQ(readlines(LogFile).size(), 2u);
}

// The system's error texts end with a newline: the message logged is the
// text without the line ends and blanks after it.
TEST_F(EventLog, AFatalMessageLosesItsTrailingLineEnds) {
  const struct {
    const char* message;
    const char* logged;
  } cases[] = {
      {"\n\aFatal Error  - cannot open 'x' : Permission denied\n", "Fatal Error  - cannot open 'x' : Permission denied"},
      {"\n\aone \n", "one"},
      {"\n\atwo\n \n\n", "two"},
      {"\n\athree  ", "three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    testsupport::Capture capture;
    logstart();
    EXPECT_THROW(gfatal("%s", c.message), testsupport::FatalExit);
    EXPECT_EQ(readlines(LogFile).back(), prefix() + "end reason=fatal message=\"" + c.logged + "\"");
  }
}

TEST_F(EventLog, ALogThatCannotBeOpenedWarnsOnce) {
  testsupport::Capture capture;
  LogFile = dir + "/no-such-dir/door.log";
  // The one warning comes from the failed open; the calls after it must neither warn again nor
  // fail.
  logstart();
  logset(7, 1, 2, 3, "7@0");
  SessionEnd = END_LEFT;
  logend();
  EXPECT_EQ(capture.text(), "\nCould not open log file " + LogFile + " : No such file or directory\n");
}

TEST_F(EventLog, ALogThatCannotBeWrittenWarnsOnceAndIsDropped) {
  testsupport::FaultyFiles files;
  testsupport::DoubleGuard inner;
  inner.files(files);
  testsupport::Capture capture;
  logstart();
  files.failnext(testsupport::FileOp::write, 1, plat::DOSERR_SYSTEM + EIO);
  logset(7, 1, 2, 3, "7@0");
  logset(8, 1, 2, 5, "8@0");
  SessionEnd = END_LEFT;
  logend();
  EXPECT_EQ(capture.text(), "\nCould not write log file " + LogFile + " : Input/output error\n");
  EXPECT_EQ(files.count(testsupport::FileOp::write), 2u);  // the start line and the one that failed
  EXPECT_EQ(readlines(LogFile), std::vector<std::string>{prefix() + "start port=0 line=\"local\""});

  // A write that stores less than the line, nothing at all included, is a
  // full disk.
  for (const unsigned stored : {10u, 0u}) {
    SCOPED_TRACE(stored);
    logstart();
    capture.clear();
    files.shortwrite(stored);
    logset(7, 1, 2, 3, "7@0");
    EXPECT_EQ(capture.text(), "\nCould not write log file " + LogFile + " : No space left on device\n");
  }
}

}  // namespace
