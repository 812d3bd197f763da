// keldran-mkhost as a sysop runs it: it writes over no host without
// --force, adds a node the real door then runs on, and writes a host with
// DOS paths that the door reaches through a mapped drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hostdata/hostimages.h"
#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
constexpr uint16_t AREAS = 48;  // the sample host's MaxMsgAreas

struct Result {
  int code;
  std::string err;
};

// The host under test travels in args; hostdir is a new scratch directory for each call, so
// nothing a test compares is touched by where the tool is started. A run gets at most 10000 ms to
// end.
Result mkhost(const std::vector<std::string>& args) {
  e2e::DoorRun run;
  run.exe = KELDRAN_MKHOST_EXE;
  run.args = args;
  run.hostdir = e2e::tempdir("mkhost-cwd");
  run.start();
  const int code = run.wait(10000);
  return {code, run.err()};
}

// Every file below dir with its bytes, and every directory.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // A directory is stored with no bytes, so one that is added or removed still changes the map,
    // even when it is empty.
    files[name] = entry.is_directory() ? std::vector<uint8_t>{} : hostwriter::readfile(entry.path().string());
  }
  return files;
}

// Messages of area 1 in a host's message base, from its header file.
size_t messagesofareaone(const std::string& msgbase) {
  // One header takes 186 bytes, so a file of 27900 bytes counts as 150 messages. A missing file
  // throws instead of counting as 0.
  return fs::file_size(msgbase + "/AREA1/MSGH001.BBS") / 186;
}

// Looks only at output from mark on, so a text shown earlier does not count. mark may lie past the
// end of what has arrived: find then reports no match and the loop keeps draining, 250 rounds of
// 20 before it gives up.
bool waitafter(e2e::DoorRun& run, size_t mark, const std::string& text) {
  for (int waited = 0; waited < 5000; waited += 20) {
    if (run.caller().find(text, mark) != std::string::npos) return true;
    run.drain(20);
  }
  return false;
}

// A caller's whole session: Enter at the end of the list, one command,
// then an empty line. Returns the exit code.
int session(e2e::DoorRun& run, const std::string& command) {
  EXPECT_TRUE(run.waitcaller("End of List")) << run.caller() << run.out();
  run.sendcaller("\r");
  EXPECT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  // Taken before the command is sent, because an answer arriving first would otherwise end up in
  // front of the mark. The command's length is added for its echo: 1@0 moves the mark 3 characters
  // on.
  const size_t mark = run.caller().size() + command.size();
  run.sendcaller(command + "\r");
  EXPECT_TRUE(waitafter(run, mark, PROMPT)) << run.caller().substr(mark);
  run.sendcaller("\r");
  return run.wait();
}

TEST(MkHost, RefusesADirectoryThatHoldsAnyHostFile) {
  struct Case {
    const char* entry;
    bool directory;
    bool refused;
  };
  // Entries in mixed or lower case must be refused like the others. The last three only resemble
  // host names: CONFIGURE has no dot and AREA no number, so the tool must write its host beside
  // them.
  const Case cases[] = {
      {"CONFIG.1", false, true},     {"config.7", false, true},       {"CONFIG.HBX", false, true},
      {"Constant.hbx", false, true}, {"MESSAGES.HBX", false, true},   {"EXITINFO.3", false, true},
      {"lastcomb.bbs", false, true}, {"MSGBASE", true, true},         {"AREA1", true, true},
      {"notes.txt", false, false},   {"CONFIGURE", false, false},     {"AREA", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string dir = e2e::tempdir("mkhost");
    const std::string path = dir + "/" + c.entry;
    if (c.directory) {
      fs::create_directory(path);
      std::ofstream(path + "/MSGH001.BBS") << "headers";
    } else {
      std::ofstream(path) << "the sysop's";
    }
    const auto before = snapshot(dir);
    const Result r = mkhost({dir});
    if (!c.refused) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(fs::exists(dir + "/CONFIG.1"));
      const auto after = snapshot(dir);
      // Only the planted entries are compared, since the new host adds files of its own; at()
      // throws if one of them is gone.
      for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
      continue;
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.entry), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    // A refusal must come before the first write: the whole tree has to be as it was. The forced
    // run below then starts from that same directory.
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(mkhost({dir, "--force"}).code, 0);
    // In the CONFIG.1 case this shows the 11 planted bytes were replaced by a whole configuration.
    EXPECT_EQ(fs::file_size(dir + "/CONFIG.1"), HOSTCONFIG_SIZE);
  }
}

// The caller sits at the local console unless a line is asked for: a
// sample run must never open a serial port that may be the machine's own
// console.
TEST(MkHost, WritesTheLocalConsoleUnlessAPortIsGiven) {
  struct Case {
    std::vector<std::string> options;
    int code;
    int port;  // in EXITINFO.1; -1: no host written
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{"--port", "0"}, 0, 0},
      {{"--port", "1"}, 0, 1},
      {{"--port", "255"}, 0, 255},
      {{"--port", "256"}, 2, -1},
      {{"--port", "-1"}, 2, -1},
      {{"--port", "one"}, 2, -1},
      {{"--port"}, 2, -1},
  };
  for (const Case& c : cases) {
    const std::string dir = e2e::tempdir("mkhost");
    std::vector<std::string> args = {dir};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = mkhost(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.port < 0) {
      EXPECT_NE(r.err.find("--port P"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_empty(dir));
      continue;
    }
    const std::vector<uint8_t> exitinfo = hostwriter::readfile(dir + "/EXITINFO.1");
    ASSERT_EQ(exitinfo.size(), EXITINFO_SIZE);
    EXPECT_EQ(exitinfo[EI_PORTNUMBER], c.port);
  }
}

TEST(MkHost, AddsANodeTheDoorRunsOn) {
  const std::string dir = e2e::tempdir("mkhost");
  // Attributes 0 turn paging and colours off, so session() can match plain text and needs a single
  // Enter to leave the list.
  ASSERT_EQ(mkhost({dir, "--attributes", "0"}).code, 0);
  const auto host = snapshot(dir);
  ASSERT_EQ(mkhost({dir, "--add-node", "2", "--user", "2", "--port", "3", "--attributes", "0"}).code, 0);

  // Two files more, the host's own untouched; the node shares the host's
  // configuration.
  auto now = snapshot(dir);
  EXPECT_EQ(now.at("CONFIG.2"), host.at("CONFIG.1"));
  const std::vector<uint8_t> exitinfo = now.at("EXITINFO.2");
  // Stops the test here on a short file, before the fixed offsets below are read.
  ASSERT_EQ(exitinfo.size(), EXITINFO_SIZE);
  EXPECT_EQ(exitinfo[EI_PORTNUMBER], 3);
  EXPECT_EQ(rd16(exitinfo.data(), EI_USERRECORD), 2);
  // With the two new files taken out, comparing the whole maps catches any other file that was
  // changed, added or removed.
  now.erase("CONFIG.2");
  now.erase("EXITINFO.2");
  EXPECT_EQ(now, host);

  // The door on node 2 serves caller record 2 on port 3.
  e2e::DoorRun run;
  run.hostdir = dir;
  run.env["TASK"] = "2";
  run.line = e2e::Line::Socket;
  // The same port that --port wrote into EXITINFO.2.
  run.port = 3;
  run.start();
  EXPECT_EQ(session(run, "1@0"), 0) << run.out();
  const std::vector<uint8_t> before = host.at("LASTCOMB.BBS");
  const std::vector<uint8_t> after = hostwriter::readfile(dir + "/LASTCOMB.BBS");
  const size_t total = messagesofareaone(dir + "/MSGBASE");
  // 1@0 leaves no message of area 1 unread, and the stored value is one past the last: 150
  // messages give 151.
  EXPECT_EQ(hostwriter::lastreadat(after, AREAS, 2, 1), total + 1);
  // The neighbouring records must keep their values; a slip in the record offset would show up
  // here.
  for (uint16_t u : {0, 1, 3})
    EXPECT_EQ(hostwriter::lastreadat(after, AREAS, u, 1), hostwriter::lastreadat(before, AREAS, u, 1)) << u;
}

TEST(MkHost, AddsNoNodeOverAnExistingOneNorToNoHost) {
  const std::string dir = e2e::tempdir("mkhost");
  ASSERT_EQ(mkhost({dir}).code, 0);
  const auto host = snapshot(dir);
  Result r = mkhost({dir, "--add-node", "1", "--user", "3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir), host);
  ASSERT_EQ(mkhost({dir, "--add-node", "1", "--user", "3", "--force"}).code, 0);
  // The vector readfile returns lives until the end of this statement, so data() stays valid for
  // rd16.
  EXPECT_EQ(rd16(hostwriter::readfile(dir + "/EXITINFO.1").data(), EI_USERRECORD), 3);

  const std::string empty = e2e::tempdir("mkhost");
  r = mkhost({empty, "--add-node", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no host"), std::string::npos) << r.err;
  // The refused call may not leave a half-made node behind.
  EXPECT_TRUE(fs::is_empty(empty));
}

TEST(MkHost, DosPathHostRunsThroughAMappedDrive) {
  const std::string drive = e2e::tempdir("mkhost-drive");
  ASSERT_EQ(mkhost({drive, "--dos-path", "C:\\BBS", "--port", "1", "--attributes", "0"}).code, 0);
  const std::string dir = drive + "/BBS";
  std::vector<uint8_t> config = hostwriter::readfile(dir + "/CONFIG.1");
  ASSERT_EQ(config.size(), HOSTCONFIG_SIZE);
  EXPECT_STREQ(pstrtoc(config.data() + HC_MSGBASEPATH, HC_MSGBASEPATH_ROOM), "C:\\BBS\\MSGBASE\\");
  EXPECT_STREQ(pstrtoc(config.data() + HC_LASTCOMBPATH, HC_LASTCOMBPATH_ROOM), "C:\\BBS\\");

  e2e::DoorRun run;
  run.hostdir = "C:\\BBS";
  run.cwd = drive;
  run.env["KELDRAN_DRIVE_C"] = drive;
  run.line = e2e::Line::Socket;
  run.port = 1;
  run.start();
  EXPECT_EQ(session(run, "1@0"), 0) << run.out();
  // The counts come from the header files below MsgBasePath, the new value
  // goes into the LASTCOMB.BBS that LastCombPath names.
  const size_t total = messagesofareaone(dir + "/MSGBASE");
  EXPECT_NE(run.caller().find("Total: " + std::to_string(total) + " "), std::string::npos) << run.caller();
  EXPECT_EQ(hostwriter::lastreadat(hostwriter::readfile(dir + "/LASTCOMB.BBS"), AREAS, 0, 1), total + 1);
}

}  // namespace
