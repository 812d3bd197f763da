// Keys typed ahead of the door through the real door: a paste of whole
// command lines, and keys typed while a long rescan runs, form exactly the
// commands typed; the passes that print a prompt or carry out a command
// take none of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string AGAIN = PROMPT + std::string(25, ' ') + "\r" + PROMPT;

// n areas open to the caller, area a with a + 10 messages, none read.
hostwriter::Host areas(int n) {
  hostwriter::Host h;
  h.maxMsgAreas = static_cast<uint16_t>(n);
  h.portNumber = 1;
  h.userRecord = 1;
  h.attributes = 0;  // no ANSI, no pause
  h.lastCombCallers = 2;
  for (int a = 1; a <= n; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = a + 10;
    h.areas.push_back(area);
  }
  return h;
}

// Each report line's area and the count it was given, in the order shown.
std::vector<std::pair<int, int>> reports(const std::string& caller) {
  std::vector<std::pair<int, int>> out;
  for (size_t at = caller.find(" --> "); at != std::string::npos; at = caller.find(" --> ", at + 1)) {
    const size_t start = caller.rfind('\n', at) + 1;
    int area = 0, count = 0;
    if (std::sscanf(caller.c_str() + start, "%d", &area) == 1 &&
        std::sscanf(caller.c_str() + at + 5, "%d", &count) == 1)
      out.emplace_back(area, count);
  }
  return out;
}

struct Door {
  std::string dir;
  DoorRun run;
  explicit Door(const hostwriter::Host& host, Line line) {
    dir = e2e::tempdir("typeahead");
    EXPECT_TRUE(hostwriter::write(host, dir));
    run.hostdir = dir;
    run.line = line;
    run.port = 1;
  }
  void startatprompt() {
    run.start();
    ASSERT_TRUE(run.waitcaller("End of List  ", 20000)) << run.caller();
    run.sendcaller("\r");
    ASSERT_TRUE(run.waitcaller(AGAIN)) << run.caller();
  }
  uint16_t lastread(uint16_t n, uint16_t a) const {
    return hostwriter::lastreadat(hostwriter::readfile(dir + "/LASTCOMB.BBS"), n, 1, a);
  }
};

TEST(TypeAhead, APasteOfTwentyCommandLinesRunsEachAsTyped) {
  constexpr int N = 130;
  Door door(areas(N), Line::Pty);
  door.startatprompt();
  // Numbers of one, two and three digits, as the lost keys would change
  // them: 112@3 that lost its first key would reset area 12.
  std::vector<std::pair<int, int>> typed;
  std::vector<std::string> lines;
  std::string paste;
  for (int i = 1; i <= 20; ++i) {
    const int area = i % 3 == 0 ? 100 + i : i % 3 == 1 ? 10 + i : i;
    const int count = i % 4;
    typed.emplace_back(area, count);
    lines.push_back(std::to_string(area) + "@" + std::to_string(count));
    paste += lines.back() + "\r";
  }
  const size_t mark = door.run.caller().size();
  door.run.sendcaller(paste);
  for (int waited = 0; waited < 10000 && reports(door.run.caller().substr(mark)).size() < typed.size();
       waited += 20)
    door.run.drain(20);
  const std::string after = door.run.caller().substr(mark);
  EXPECT_EQ(reports(after), typed) << after;
  EXPECT_EQ(after.find("Bad "), std::string::npos) << after;
  // Each line echoed whole after a prompt of its own, in the order typed,
  // from the prompt the paste was typed at.
  const std::string all = door.run.caller();
  size_t at = mark - AGAIN.size() - 1;
  for (const std::string& line : lines) {
    at = all.find("\r" + AGAIN + line + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << after;
  }
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.err();
  // An area named twice keeps what its later line stored.
  std::map<int, int> last(typed.begin(), typed.end());
  for (const auto& [area, count] : typed) last[area] = count;
  for (const auto& [area, count] : last)
    EXPECT_EQ(door.lastread(N, static_cast<uint16_t>(area)), area + 10 - count + 1) << "area " << area;
  EXPECT_EQ(door.lastread(N, 12), 0);
}

TEST(TypeAhead, KeysTypedDuringALongRescanFormTheNextCommand) {
  constexpr uint16_t N = 1024;
  // A caller on a socket with a small buffer who reads nothing meanwhile:
  // the door is held in its rescan after a few report lines, so the next
  // line is typed while the rescan still runs, however the processes are
  // scheduled.
  Door door(areas(N), Line::Socket);
  door.run.callerSendBuffer = 4096;
  door.startatprompt();
  door.run.stallcaller(true);
  door.run.sendcaller("1-1024@0\r");
  // The rescan has begun once area 1 is written.
  for (int waited = 0; waited < 10000 && door.lastread(N, 1) == 0; waited += 10) door.run.drain(10);
  ASSERT_EQ(door.lastread(N, 1), 12);
  ASSERT_EQ(door.lastread(N, N), 0);  // and has not ended
  door.run.sendcaller("512@7\r");
  door.run.stallcaller(false);
  ASSERT_TRUE(door.run.waitcaller("512@7\r\n", 20000));
  ASSERT_TRUE(door.run.waitcaller("Area 512" + std::string(23, ' ') + "\r\n\r" + AGAIN, 20000));
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.err();

  const std::vector<std::pair<int, int>> shown = reports(door.run.caller());
  ASSERT_EQ(shown.size(), N + 1u);
  for (int a = 1; a <= N; ++a) EXPECT_EQ(shown[a - 1], std::make_pair(a, 0));
  EXPECT_EQ(shown.back(), std::make_pair(512, 7));
  EXPECT_EQ(door.lastread(N, 512), 512 + 10 - 7 + 1);
  EXPECT_EQ(door.lastread(N, 12), 12 + 10 + 1);
}

}  // namespace
