// The files the door holds through a session are the ones it means: a door
// started with a standard descriptor closed opens no host file onto it,
// and a LASTCOMB.BBS or MESSAGES.HBX that a host utility renames a new
// file over while the caller is on line is followed to the new file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

constexpr uint16_t CALLER = 1;
constexpr int AREAS = 3;
const char ENDLIST[] = "End of List  ";
const char PROMPT[] = "Enter area-number@msg-count [? = List] : ";

hostwriter::Host host(int messages = 10) {
  hostwriter::Host h;
  h.maxMsgAreas = 16;
  h.portNumber = 1;
  h.userRecord = CALLER;
  h.attributes = 0;
  h.lastCombCallers = 3;
  for (int a = 1; a <= AREAS; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = messages * a;
    h.areas.push_back(area);
    // The neighbours' values must not move.
    h.lastRead[{0, a}] = static_cast<uint16_t>(1000 + a);
    h.lastRead[{CALLER, a}] = static_cast<uint16_t>(a);
    h.lastRead[{2, a}] = static_cast<uint16_t>(2000 + a);
  }
  return h;
}

// The bytes of LASTCOMB.BBS of a host once the caller's areas hold values.
std::vector<uint8_t> lastcombwith(hostwriter::Host h, const std::vector<std::pair<int, uint16_t>>& values) {
  for (const auto& [a, value] : values) h.lastRead[{CALLER, a}] = value;
  const std::string dir = e2e::tempdir("heldfiles-expect");
  EXPECT_TRUE(hostwriter::write(h, dir));
  return hostwriter::readfile(dir + "/LASTCOMB.BBS");
}

struct HeldDoor {
  std::string dir = e2e::tempdir("heldfiles");
  DoorRun run;
  explicit HeldDoor(const hostwriter::Host& h = host(), const std::string& ini = "") {
    EXPECT_TRUE(hostwriter::write(h, dir + "/host"));
    std::filesystem::create_directories(dir + "/door");
    run.exe = e2e::copydoor(dir + "/door");
    std::ofstream(dir + "/door/KELDRAN.INI") << ini;
    run.hostdir = dir + "/host";
    run.line = Line::Pty;
  }
  std::string file(const std::string& name) const { return dir + "/host/" + name; }
  std::vector<std::string> log() const {
    std::ifstream in(dir + "/door/door.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The caller past the list, at the prompt.
  void toprompt() {
    ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
    run.sendcaller("\r");
    ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  }
  // A command typed; its last report line (the area's name) awaited, then
  // the next prompt.
  void command(const std::string& typed, const std::string& last) {
    const size_t mark = run.caller().size();
    run.sendcaller(typed + "\r");
    for (int waited = 0; waited < 5000; waited += 20) {
      const size_t at = run.caller().find(last, mark);
      if (at != std::string::npos && run.caller().find(PROMPT, at) != std::string::npos) return;
      run.drain(20);
    }
    ADD_FAILURE() << "no report of " << last << " after " << typed << ": " << run.caller();
  }
};

TEST(HeldFiles, ADoorStartedWithAStandardDescriptorClosedWritesOnlyItsValues) {
  struct Case {
    const char* what;
    Line line;
    int closed;
  };
  const Case cases[] = {
      {"standard output closed", Line::Pty, STDOUT_FILENO},
      {"standard error closed, the caller on standard I/O", Line::Stdio, STDERR_FILENO},
      {"standard input closed", Line::Pty, STDIN_FILENO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldDoor door;
    door.run.line = c.line;
    door.run.closedfds = {c.closed};
    door.run.start();
    door.toprompt();
    door.command("2@0", "Area 2");
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(), 0) << door.run.err();
    // Area 2 of 20 messages holds 21, and not one other byte moved.
    EXPECT_EQ(hostwriter::readfile(door.file("LASTCOMB.BBS")), lastcombwith(host(), {{2, 21}}));
  }
}

}  // namespace
