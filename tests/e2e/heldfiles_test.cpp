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
  // Where text came to the caller after mark, waiting for it; npos when
  // it did not come.
  size_t waitafter(size_t mark, const std::string& text) {
    for (int waited = 0; waited < 5000; waited += 20) {
      const size_t at = run.caller().find(text, mark);
      if (at != std::string::npos) return at;
      run.drain(20);
    }
    return std::string::npos;
  }
  // A command typed; its last report line (the area's name) awaited, then
  // the next prompt.
  void command(const std::string& typed, const std::string& last) {
    run.sendcaller(typed + "\r");
    const size_t at = waitafter(run.caller().size(), last);
    if (at == std::string::npos || waitafter(at, PROMPT) == std::string::npos)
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

// What a host utility does: the new file written beside the old, then
// renamed over it.
void replace(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

// The host's file of another host, written apart.
std::vector<uint8_t> fileof(const hostwriter::Host& h, const std::string& name) {
  const std::string dir = e2e::tempdir("heldfiles-new");
  EXPECT_TRUE(hostwriter::write(h, dir));
  return hostwriter::readfile(dir + "/" + name);
}

size_t countof(const std::vector<std::string>& lines, const std::string& what) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(what) != std::string::npos;
  return n;
}

TEST(HeldFiles, ALastCombRenamedOverTheOldOneGetsEveryValueOfTheNextCommand) {
  HeldDoor door(host(), "LogFile = door.log\n");
  door.run.start();
  door.toprompt();
  door.command("1@0", "Area 1");
  // A restore from backup: other values for everyone, ours among them.
  hostwriter::Host restored = host();
  for (int a = 1; a <= AREAS; ++a) {
    restored.lastRead[{0, a}] = static_cast<uint16_t>(3000 + a);
    restored.lastRead[{CALLER, a}] = static_cast<uint16_t>(5 * a);
    restored.lastRead[{2, a}] = static_cast<uint16_t>(4000 + a);
  }
  const std::string lastcomb = door.file("LASTCOMB.BBS");
  replace(lastcomb, fileof(restored, "LASTCOMB.BBS"));
  door.command("1-3@0", "Area 3");
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  // Every value of the command is in the file the host reads, and nothing
  // else of it moved.
  EXPECT_EQ(hostwriter::readfile(lastcomb), lastcombwith(restored, {{1, 11}, {2, 21}, {3, 31}}));
  // The report read the new file: area 3 had 30 - 15 + 1 unread there.
  EXPECT_NE(door.run.caller().find("3    Total: 30    UnRead:    16 --> 0     Area 3"), std::string::npos)
      << door.run.caller();
  const std::vector<std::string> log = door.log();
  const std::string reopen = " reopen file=\"" + std::filesystem::canonical(lastcomb).string() + "\"";
  ASSERT_EQ(countof(log, reopen), 1u) << ::testing::PrintToString(log);
  // The line comes between the two commands' set lines.
  size_t at = 0;
  while (at < log.size() && log[at].find(reopen) == std::string::npos) ++at;
  EXPECT_EQ(countof({log.begin(), log.begin() + static_cast<long>(at)}, " set "), 1u);
  EXPECT_EQ(countof({log.begin() + static_cast<long>(at), log.end()}, " set "), 3u);
}

TEST(HeldFiles, AMessagesFileRenamedOverTheOldOneIsReadFromTheNextCommandOn) {
  HeldDoor door(host(), "LogFile = door.log\n");
  door.run.start();
  door.toprompt();
  // The host's areas renamed.
  hostwriter::Host changed = host();
  changed.areas[0].name = "Renamed 1";
  changed.areas[1].name = "Renamed 2";
  const std::string messages = door.file("MESSAGES.HBX");
  replace(messages, fileof(changed, "MESSAGES.HBX"));
  door.command("1-2@0", "Renamed 2");
  // The list shows the new names too.
  const size_t mark = door.run.caller().size();
  door.run.sendcaller("?\r");
  const size_t end = door.waitafter(mark, ENDLIST);
  ASSERT_NE(end, std::string::npos) << door.run.caller();
  EXPECT_NE(door.run.caller().find("Renamed 1", mark), std::string::npos) << door.run.caller();
  door.run.sendcaller("\r");
  ASSERT_NE(door.waitafter(end, PROMPT), std::string::npos) << door.run.caller();
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  const std::vector<std::string> log = door.log();
  EXPECT_EQ(countof(log, " reopen file=\"" + std::filesystem::canonical(messages).string() + "\""), 1u)
      << ::testing::PrintToString(log);
  EXPECT_EQ(hostwriter::readfile(door.file("LASTCOMB.BBS")), lastcombwith(host(), {{1, 11}, {2, 21}}));
}

TEST(HeldFiles, ALastCombTakenAwayEndsTheNextCommandWithTheOpenMessage) {
  HeldDoor door;
  door.run.start();
  door.toprompt();
  const std::string lastcomb = door.file("LASTCOMB.BBS");
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  ASSERT_EQ(std::rename(lastcomb.c_str(), (lastcomb + ".old").c_str()), 0);
  door.run.sendcaller("2@0\r");
  EXPECT_EQ(door.run.wait(), 1);
  EXPECT_TRUE(e2e::endswith(door.run.out(), "\n\aFatal Error  - cannot open '" + lastcomb +
                                                "' : No such file or directory\n"))
      << door.run.out();
  // The file the door held, now by another name, was not written either.
  EXPECT_EQ(hostwriter::readfile(lastcomb + ".old"), before);
}

}  // namespace
