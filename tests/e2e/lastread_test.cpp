// Last-read pointers end to end: the bytes of LASTCOMB.BBS after each kind
// of command, the file positions past 64 KB, and the locks other nodes hold.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using hostwriter::Area;
using hostwriter::Host;

constexpr uint8_t PAUSE = 0x04;
// The text is drawn once with 25 blanks behind it, which wipe the input field, then again from the
// first column so that the cursor stops right after it. Matching the whole string means both
// drawings have arrived.
const std::string RESCAN_PROMPT = "\rEnter area-number@msg-count [? = List] : " + std::string(25, ' ') +
                                  "\rEnter area-number@msg-count [? = List] : ";
// The first 37 blanks are as wide as the prompt text itself; the other 5 cover what was typed
// behind it, such as 99999.
const std::string LASTREAD_PROMPT = "\r" + std::string(37, ' ') + std::string(5, ' ') +
                                    "\rEnter new Last Read Message Number : ";

// A message count of -1 leaves the area without a header file, which the door reports as a total
// of 0.
Area area(const std::string& name, int messages, uint16_t security = 0) {
  Area a;
  a.name = name;
  a.messages = messages;
  a.security = security;
  return a;
}

// The byte of area a's value in caller u's record, for a host of n areas.
size_t valueat(size_t n, size_t u, size_t a) {
  // A caller's record is n / 16 blocks of 34 bytes, each block 2 bytes and then 16 two-byte
  // values. Areas count from 1 and n must be a multiple of 16. For n = 48, u = 1, a = 17 this is 1
  // * 3 * 34 + 1 * 34 + 0 + 2 = 138.
  return u * (n / 16) * 34 + ((a - 1) / 16) * 34 + ((a - 1) % 16) * 2 + 2;
}

// Record 1 has a neighbour on either side, so a write that misses it in either direction changes
// bytes the tests compare.
constexpr uint16_t CALLER = 1;

Host sevenareas() {
  Host h;
  h.maxMsgAreas = 48;
  h.portNumber = 1;
  h.userRecord = CALLER;
  h.attributes = PAUSE;
  h.lastCombCallers = 4;
  h.areas = {area("One", 10),         area("Two", 20),    area("Three", 30), area("Closed", 5, 500),
             area("Five", 100),       area("NoHeader", -1), area("Seven", 7)};
  // Unread is total - value + 1, so these give 8, 21, 0, 51, -6 and 7 for areas 1, 2, 3, 5, 6 and
  // 7.
  const uint16_t lastread[] = {3, 0, 31, 2, 50, 7, 1};
  for (int a = 1; a <= 7; ++a) {
    // Other callers' values sit around ours; none of them may move.
    h.lastRead[{CALLER, a}] = lastread[a - 1];
    // Records 0 and 2 hold 1001 to 1007 and 2001 to 2007, far above the 101 that a rescan of these
    // areas can store at most.
    h.lastRead[{0, a}] = static_cast<uint16_t>(1000 + a);
    h.lastRead[{2, a}] = static_cast<uint16_t>(2000 + a);
  }
  return h;
}

// Construction writes the host but does not start the door, so a test can still read the bytes,
// add files or take a lock before the run.
struct Door {
  std::string dir;
  DoorRun run;
  explicit Door(const Host& host, std::vector<std::string> args = {}) {
    dir = e2e::tempdir("lastread");
    EXPECT_TRUE(hostwriter::write(host, dir));
    run.hostdir = dir;
    run.line = Line::Pty;
    run.port = 1;
    run.args = std::move(args);
  }
  std::string lastcombpath() const { return dir + "/LASTCOMB.BBS"; }
  std::vector<uint8_t> lastcomb() const { return hostwriter::readfile(lastcombpath()); }
  // Searches only from mark on, so a prompt that is already on the screen is not taken for the
  // next one. It gives up after 250 rounds of drain(20).
  bool waitafter(size_t mark, const std::string& expect) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (run.caller().find(expect, mark) != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  }
  // Types a line at the prompt and returns what the door answered, up to
  // and including the next prompt.
  std::string command(const std::string& line, const std::string& prompt) {
    // Must be called with the previous prompt completely received, or its tail would land in the
    // answer. The search for the next prompt skips the echoed line, but the returned text begins
    // with that echo.
    size_t mark = run.caller().size();
    run.sendcaller(line + "\r");
    EXPECT_TRUE(waitafter(mark + line.size(), prompt)) << line << ":\n" << run.caller().substr(mark);
    return run.caller().substr(mark);
  }
  // A failed ASSERT returns from this helper only; the calling test carries on with its next
  // statement.
  void toprompt(const std::string& prompt) {
    ASSERT_TRUE(run.waitcaller("End of List  "));
    size_t mark = run.caller().size();
    run.sendcaller("\r");
    ASSERT_TRUE(waitafter(mark, prompt));
  }
  // An empty line at the prompt ends the session with exit code 0. Waiting for the exit means that
  // LASTCOMB.BBS is final when a test reads it afterwards.
  void leave() {
    run.sendcaller("\r");
    EXPECT_EQ(run.wait(), 0) << run.out();
    EXPECT_TRUE(run.callerclosed());
  }
};

// Works on a copy, low byte first: 40001 is 0x9C41 and goes in as 0x41, 0x9C. Comparing the result
// with the whole file also proves that no byte outside the named values moved.
std::vector<uint8_t> withvalues(std::vector<uint8_t> file, size_t n, size_t u,
                                const std::map<int, uint16_t>& values) {
  for (const auto& [a, v] : values) {
    size_t at = valueat(n, u, static_cast<size_t>(a));
    file[at] = static_cast<uint8_t>(v & 0xFF);
    file[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  return file;
}

struct RescanCase {
  const char* line;
  std::map<int, uint16_t> stored;  // area -> value now in the file
};

TEST(LastReadE2E, RescanWritesOnlyTheCallersValues) {
  // The stored value is total - count, not below 0, plus 1. So 5@10 gives 100 - 10 + 1 = 91, and
  // 5@500 gives 0 + 1 = 1. An empty map means the file must stay as it was.
  const RescanCase cases[] = {
      {"1-3 7@0", {{1, 11}, {2, 21}, {3, 31}, {7, 8}}},
      {"5@10", {{5, 91}}},
      {"4@0", {}},        // the caller may not use area 4
      {"5@500", {{5, 1}}},  // more than the area holds: all unread
      {"6@3", {{6, 1}}},  // no header file: no messages
      {"3 1 2@1", {{1, 10}, {2, 20}, {3, 30}}},
  };
  for (const RescanCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets a fresh host, so no case starts from values that an earlier one stored.
    Door door(sevenareas());
    std::vector<uint8_t> before = door.lastcomb();
    door.run.start();
    door.toprompt(RESCAN_PROMPT);
    door.command(c.line, RESCAN_PROMPT);
    door.leave();
    EXPECT_EQ(door.lastcomb(), withvalues(before, 48, CALLER, c.stored));
  }
}

TEST(LastReadE2E, ReportLines) {
  Door door(sevenareas());
  door.run.start();
  door.toprompt(RESCAN_PROMPT);
  // Named 3, 1, 2: reported (and written) in area order.
  EXPECT_EQ(door.command("3 1 2@1", RESCAN_PROMPT),
            "3 1 2@1\r\n"
            "1    Total: 10    UnRead:     8 --> 1     One                            \r\n"
            "2    Total: 20    UnRead:    21 --> 1     Two                            \r\n"
            "3    Total: 30    UnRead:     0 --> 1     Three                          \r\n" +
                RESCAN_PROMPT);
  // Asking for 500 of 100 messages stores 1, which makes 100 - 1 + 1 = 100 unread. In the area
  // without messages the stored 7 gives 0 - 7 + 1 = -6 before, and the new 1 gives 0.
  EXPECT_EQ(door.command("6@3 5@500", RESCAN_PROMPT),
            "6@3 5@500\r\n"
            "5    Total: 100   UnRead:    51 --> 100   Five                           \r\n"
            "6    Total: 0     UnRead:    -6 --> 0     NoHeader                       \r\n" +
                RESCAN_PROMPT);
  door.leave();
}

TEST(LastReadE2E, CountsAbove32767) {
  Host h = sevenareas();
  // With -1 the writer makes no header file, which leaves room for the one made below.
  h.areas = {area("Big", -1)};
  h.lastRead[{CALLER, 1}] = 100;
  Door door(h);
  // 40000 headers, as a sparse file: only the size counts.
  std::string header = door.dir + "/MSGBASE/AREA1/MSGH001.BBS";
  std::filesystem::create_directories(door.dir + "/MSGBASE/AREA1");
  // resize_file needs an existing file, so an empty one is created first.
  std::ofstream(header).close();
  std::filesystem::resize_file(header, 40000u * 186);
  std::vector<uint8_t> before = door.lastcomb();
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  EXPECT_NE(door.run.caller().find("\r1     Total: 40000 UnRead: 39901 Big"), std::string::npos)
      << door.run.caller();
  door.toprompt(RESCAN_PROMPT);
  EXPECT_EQ(door.command("1@0", RESCAN_PROMPT),
            "1@0\r\n1    Total: 40000 UnRead: 39901 --> 0     Big" + std::string(28, ' ') + "\r\n" +
                RESCAN_PROMPT);
  door.leave();
  // 40000 + 1 no longer fits a signed 16-bit number but does fit the two unsigned bytes of the
  // file.
  EXPECT_EQ(door.lastcomb(), withvalues(before, 48, CALLER, {{1, 40001}}));
}

TEST(LastReadE2E, PositionsPast64K) {
  // Caller 40 of a host of 1024 areas: area 1024's value is at byte 89214;
  // area 372's record starts at byte 65667 of MESSAGES.HBX.
  Host h;
  h.maxMsgAreas = 1024;
  h.portNumber = 1;
  h.userRecord = 40;
  h.attributes = PAUSE;
  h.lastCombCallers = 42;
  h.areas.resize(1024);
  // The vector counts from 0 and areas from 1, so index 371 is area 372.
  h.areas[371] = area("Middle", 9);
  h.areas[1023] = area("Last", 5);
  h.lastRead[{40, 1024}] = 2;
  h.lastRead[{40, 372}] = 9;
  Door door(h);
  std::vector<uint8_t> before = door.lastcomb();
  // Checks the formula and the writer against each other before the door runs: 40 * 64 * 34 + 63 *
  // 34 + 15 * 2 + 2 = 89214. Cut to 16 bits, that position would be 23678, inside the record of
  // caller 10.
  ASSERT_EQ(valueat(1024, 40, 1024), 89214u);
  ASSERT_EQ(before[89214], 2);
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller("End of List  "));
  EXPECT_NE(door.run.caller().find("\r372   Total: 9     UnRead: 1     Middle"), std::string::npos);
  EXPECT_NE(door.run.caller().find("\r1024  Total: 5     UnRead: 4     Last"), std::string::npos);
  EXPECT_EQ(door.run.caller().find("Total: 0"), std::string::npos);  // nothing else listed
  door.toprompt(RESCAN_PROMPT);
  door.command("1024@1", RESCAN_PROMPT);
  door.leave();
  std::vector<uint8_t> expected = before;
  // 1024@1 stores 5 - 1 + 1 = 5; the high byte was 0 and stays so.
  expected[89214] = 5;
  EXPECT_EQ(door.lastcomb(), expected);
}

TEST(LastReadE2E, SingleAreaForm) {
  Door door(sevenareas(), {"/M=1"});
  std::vector<uint8_t> before = door.lastcomb();
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller(LASTREAD_PROMPT));
  EXPECT_EQ(door.run.caller(),
            "\r1     Total: 10    UnRead: 8     One                            \r\n" + LASTREAD_PROMPT);
  // The number typed is the new last-read message number, held to 1 ... T + 1.
  EXPECT_EQ(door.command("5", LASTREAD_PROMPT),
            "5\r\n1    Total: 10    UnRead:     8 --> 6     One                            \r\n" +
                LASTREAD_PROMPT);
  // The file is read while the door still runs: a value must be on disk by the time the next
  // prompt appears.
  EXPECT_EQ(hostwriter::lastreadat(door.lastcomb(), 48, CALLER, 1), 5);
  // 99999 is held to 10 + 1 = 11, so nothing is unread; the 0 typed next is raised to 1, which
  // makes all 10 unread.
  EXPECT_EQ(door.command("99999", LASTREAD_PROMPT),
            "99999\r\n1    Total: 10    UnRead:     6 --> 0     One                            \r\n" +
                LASTREAD_PROMPT);
  EXPECT_EQ(hostwriter::lastreadat(door.lastcomb(), 48, CALLER, 1), 11);
  EXPECT_EQ(door.command("0", LASTREAD_PROMPT),
            "0\r\n1    Total: 10    UnRead:     0 --> 10    One                            \r\n" +
                LASTREAD_PROMPT);
  door.leave();
  EXPECT_EQ(door.lastcomb(), withvalues(before, 48, CALLER, {{1, 1}}));
}

TEST(LastReadE2E, SingleAreaOutsideTheHost) {
  Door door(sevenareas(), {"/M=49"});
  std::vector<uint8_t> before = door.lastcomb();
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller(LASTREAD_PROMPT));
  // Area 49 is one past the host's 48. The prompt comes up without a line for the area, and the
  // error follows only once a number is typed.
  EXPECT_EQ(door.run.caller(), LASTREAD_PROMPT);
  EXPECT_EQ(door.command("5", LASTREAD_PROMPT),
            "5\r\n\r\nBad area number specified\r\n\r\n" + LASTREAD_PROMPT);
  door.leave();
  EXPECT_EQ(door.lastcomb(), before);
}

// Another node holds a lock on the caller's two bytes of area 1 through an
// open file description of its own.
struct HeldLock {
  int fd = -1;
  HeldLock(const std::string& path, off_t at) {
    fd = ::open(path.c_str(), O_RDWR);
    // The zeroed structure matters: a lock on an open file description requires l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 2;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  }
  // Closing the descriptor gives the lock up, so the object has to outlive the door's run.
  ~HeldLock() { ::close(fd); }
};

TEST(LastReadE2E, ALockHeldElsewhereOutlastsTheRetries) {
  Door door(sevenareas());
  // The host must be written first, since the lock opens an existing LASTCOMB.BBS.
  HeldLock lock(door.lastcombpath(), static_cast<off_t>(valueat(48, CALLER, 1)));
  door.run.start();
  // Nothing is typed: the door runs into the lock by itself, before it has any command to carry
  // out.
  EXPECT_EQ(door.run.wait(), 1);
  EXPECT_NE(door.run.out().find("\n\aFatal Error  - possible system deadlock on file "),
            std::string::npos)
      << door.run.out();
  EXPECT_NE(door.run.out().find("LASTCOMB.BBS"), std::string::npos) << door.run.out();
}

TEST(LastReadE2E, NoLockIgnoresOtherNodesLocks) {
  Door door(sevenareas(), {"/NOLOCK"});
  std::vector<uint8_t> before = door.lastcomb();
  HeldLock lock(door.lastcombpath(), static_cast<off_t>(valueat(48, CALLER, 1)));
  door.run.start();
  door.toprompt(RESCAN_PROMPT);
  door.command("1@0", RESCAN_PROMPT);
  door.leave();
  // The lock is advisory, so a door that asks for none can write the two bytes while it is held:
  // 10 - 0 + 1 = 11.
  EXPECT_EQ(door.lastcomb(), withvalues(before, 48, CALLER, {{1, 11}}));
}

}  // namespace
