// One group of areas (/G=<letter>): the list shows that group's areas and
// no other, and a rescan of every number changes only them.
#include <gtest/gtest.h>

#include <cstdio>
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
constexpr int CALLER = 1;
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";

Area area(const std::string& name, char group, int messages) {
  Area a;
  a.name = name;
  a.group = group;
  a.messages = messages;
  return a;
}

// Two groups, interleaved, every area open to the caller and with one
// message read.
Host twogroups() {
  Host h;
  h.maxMsgAreas = 48;
  h.portNumber = 1;
  h.userRecord = CALLER;
  h.attributes = PAUSE;
  h.areas = {area("Alpha one", 'A', 10), area("Beta one", 'B', 9), area("Alpha two", 'A', 8),
             area("Beta two", 'B', 7)};
  for (int a = 1; a <= 4; ++a) h.lastRead[{CALLER, a}] = 1;
  return h;
}

std::string listline(int a, int total, int unread, const std::string& name) {
  char line[96];
  std::snprintf(line, sizeof line, "\r%-4d  Total: %-5d UnRead: %-5d %-31s\r\n", a, total, unread, name.c_str());
  return line;
}

bool waitafter(DoorRun& run, size_t mark, const std::string& text) {
  for (int waited = 0; waited < 10000; waited += 20) {
    if (run.caller().find(text, mark) != std::string::npos) return true;
    run.drain(20);
  }
  return false;
}

TEST(GroupFilter, OnlyTheGroupsAreasAreListedAndReset) {
  const struct {
    const char* group;
    std::vector<int> areas;  // the group's areas
  } cases[] = {{"/G=B", {2, 4}}, {"/G=A", {1, 3}}};
  const Host host = twogroups();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const std::string dir = e2e::tempdir("groupfilter");
    ASSERT_TRUE(hostwriter::write(host, dir));
    DoorRun run;
    run.hostdir = dir;
    run.line = Line::Pty;
    run.port = 1;
    run.args = {c.group};
    run.start();
    ASSERT_TRUE(waitafter(run, 0, "End of List")) << run.caller();
    std::string list;
    for (int a : c.areas) {
      const Area& ar = host.areas[static_cast<size_t>(a - 1)];
      list += listline(a, ar.messages, ar.messages, ar.name);
    }
    EXPECT_EQ(run.caller().substr(0, run.caller().find("\rEnd of List")), list);

    run.sendcaller("\r");
    ASSERT_TRUE(waitafter(run, 0, PROMPT)) << run.caller();
    size_t mark = run.caller().size();
    run.sendcaller("1-4@0\r");
    // The report ends with the prompt again.
    ASSERT_TRUE(waitafter(run, mark + 1, PROMPT)) << run.caller().substr(mark);
    const std::string report = run.caller().substr(mark);
    for (int a = 1; a <= 4; ++a) {
      const bool in = a == c.areas[0] || a == c.areas[1];
      const std::string name = host.areas[static_cast<size_t>(a - 1)].name;
      EXPECT_EQ(report.find(name) != std::string::npos, in) << "area " << a << " in\n" << report;
    }
    run.sendcaller("\r");
    EXPECT_EQ(run.wait(), 0) << run.out();

    const std::vector<uint8_t> lastcomb = hostwriter::readfile(dir + "/LASTCOMB.BBS");
    for (int a = 1; a <= 4; ++a) {
      const Area& ar = host.areas[static_cast<size_t>(a - 1)];
      const bool in = a == c.areas[0] || a == c.areas[1];
      // Every message read: the stored value is one past the last message.
      EXPECT_EQ(hostwriter::lastreadat(lastcomb, host.maxMsgAreas, CALLER, a), in ? ar.messages + 1 : 1)
          << "area " << a;
    }
  }
}

}  // namespace
