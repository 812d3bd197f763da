// Start-up of the real door on written hosts: how it finds the host's
// files, and the exact console output and exit code of every way it can
// refuse to start. A run that starts is walked through the session to its
// normal end (Enter at the end of the list, then an empty command line).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/leaseholder.h"

namespace {

namespace fs = std::filesystem;

const std::string BANNER = "KELDRAN v1.01\n";
const std::string TASKWARNING = "\nCannot find TASK= environment variable, using '1'";
const std::string NOHBX = "\n\aCannot find HBX= environment variable\n";

// The refusals for a missing host file, with the line that says where the
// door looked; the console output of a fatal end ends its line.
std::string noconfig(const std::string& in) {
  return "\n\aCannot open harbex config file\nLooked for CONFIG.1 and CONFIG.HBX, in any letter case, in " + in +
         "\n";
}

std::string noexitinfo(const std::string& name, const std::string& in, const std::string& cwd) {
  return "\n\aCannot open " + name + " file\nLooked for " + name + ", in any letter case, in " + in +
         " and in the current directory, " + cwd + "\n";
}

std::string cannotopen(const std::string& name, const std::string& why = "No such file or directory") {
  return "\n\aFatal Error  - cannot open '" + name + "' : " + why + "\n";
}

std::string version(const std::string& v) {
  return "\n\aThis program requires Harbex v1.02\nYou are using version " + v + "\n";
}

class Startup : public ::testing::Test {
protected:
  std::string top = e2e::tempdir("startup");
  std::string dir = top + "/BBS";  // the host directory
  hostwriter::Host host;

  Startup() {
    host.maxMsgAreas = 16;
    host.areas.resize(2);
    host.areas[0].name = "General";
    host.areas[0].messages = 2;
    host.areas[1].name = "Sysop";
    host.portNumber = 1;
    host.attributes = 0;  // no pause, no colour: a short, plain session
  }

  void writehost() { ASSERT_TRUE(hostwriter::write(host, dir)); }

  void launch(e2e::DoorRun& run) {
    if (run.hostdir.empty()) run.hostdir = dir;
    run.line = e2e::Line::Socket;
    run.port = 1;
    run.start();
  }

  // Ends a session that is running, as a caller would, and returns the
  // exit code.
  static int finish(e2e::DoorRun& run) {
    if (run.waitcaller("End of List", 3000)) run.sendcaller("\r");
    if (run.waitcaller("Enter area-number@msg-count", 3000)) run.sendcaller("\r");
    return run.wait(5000);
  }

  // A door that started: exit code 0 and, after what start-up printed, no
  // fatal message (they all carry a bell).
  static void expectstarted(e2e::DoorRun& run, const std::string& printed) {
    EXPECT_EQ(finish(run), 0) << run.out() << run.err();
    const std::string out = run.out();
    ASSERT_EQ(out.substr(0, printed.size()), printed);
    EXPECT_EQ(out.find('\a'), std::string::npos) << out;
  }

  static void expectrefused(e2e::DoorRun& run, const std::string& printed) {
    EXPECT_EQ(run.wait(5000), 1);
    EXPECT_EQ(run.out(), printed);
  }
};

TEST_F(Startup, EveryRefusalPrintsItsMessageAndEndsWithCode1) {
  using Host = hostwriter::Host;
  using Run = e2e::DoorRun;
  struct Case {
    const char* label;
    std::function<void(Host&)> before;          // changes to the host written
    std::function<void(Run&)> after;            // changes to files and run, once written
    std::string printed;
  };
  auto none = [](auto&) {};
  auto removes = [this](const char* name) { return [this, name](Run&) { fs::remove(dir + "/" + name); }; };
  auto versioned = [](const char* v) { return [v](Host& h) { h.version = v; }; };
  // The door runs in the host directory, as Linux names it.
  fs::create_directories(dir);
  const std::string cwd = fs::canonical(dir).string();
  const std::vector<Case> cases = {
      {"HBX unset", none, [](Run& r) { r.env["HBX"] = ""; }, BANNER + NOHBX},
      {"HBX empty", none,
       [](Run& r) {
         r.exe = "/usr/bin/env";
         r.args = {"HBX=", KELDRAN_EXE};
       },
       BANNER + NOHBX},
      {"no configuration", none, removes("CONFIG.1"), BANNER + noconfig(dir)},
      {"no configuration, TASK unset", none,
       [&](Run& r) {
         removes("CONFIG.1")(r);
         r.env["TASK"] = "";
       },
       BANNER + TASKWARNING + noconfig(dir)},
      {"HBX too long for Linux", none, [this](Run& r) {
         r.hostdir = "/tmp/" + std::string(5000, 'x');
         r.cwd = top;
       },
       BANNER + noconfig("/tmp/" + std::string(5000, 'x'))},
      {"version 1.01", versioned("1.01"), none, BANNER + version("1.01")},
      {"version with a trailing blank", versioned("1.02 "), none, BANNER + version("1.02 ")},
      {"empty version", versioned(""), none, BANNER + version("")},
      // Host texts with terminal commands in them (a window title, a clear
      // screen, an 8-bit CSI) are shown with those bytes escaped.
      {"version with control bytes", versioned("1.02\x1b]2;owned\x07\x9b" "2J"), none,
       BANNER + version("1.02\\x1b]2;owned\\x07\\x9b" "2J")},
      {"LastCombPath with control bytes, no LASTCOMB.BBS there",
       [](Host& h) { h.lastCombPath = "lc\x1b[2J/"; }, removes("lc\x1b[2J/LASTCOMB.BBS"),
       BANNER + cannotopen("lc\\x1b[2J/LASTCOMB.BBS")},
      {"MsgBasePath with control bytes, no such directory",
       [](Host& h) { h.msgBasePath = "mb\x1b]0;x\x07/"; },
       [this](Run&) { fs::remove_all(dir + "/mb\x1b]0;x\x07"); },
       BANNER + "\n\aCannot find MsgBasePath directory mb\\x1b]0;x\\x07/\n"},
      {"no CONSTANT.HBX", none, removes("CONSTANT.HBX"), BANNER + cannotopen(dir + "/CONSTANT.HBX")},
      {"no LASTCOMB.BBS", none, removes("LASTCOMB.BBS"), BANNER + cannotopen(dir + "/LASTCOMB.BBS")},
      {"no MESSAGES.HBX", none, removes("MESSAGES.HBX"), BANNER + cannotopen(dir + "/MESSAGES.HBX")},
      {"no caller file", none, removes("EXITINFO.1"), BANNER + noexitinfo("EXITINFO.1", dir, cwd)},
      {"no caller file for node 7", [](Host& h) { h.node = "7"; },
       [&](Run& r) {
         removes("EXITINFO.7")(r);
         r.env["TASK"] = "7";
       },
       BANNER + noexitinfo("EXITINFO.7", dir, cwd)},
      {"no caller file, TASK unset", none,
       [&](Run& r) {
         removes("EXITINFO.1")(r);
         r.env["TASK"] = "";
       },
       BANNER + TASKWARNING + noexitinfo("EXITINFO.1", dir, cwd)},
  };
  const Host plain = host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir);
    host = plain;
    c.before(host);
    writehost();
    Run run;
    c.after(run);
    launch(run);
    expectrefused(run, c.printed);
  }
}

TEST_F(Startup, AFileNameTooLongForTheSystemEndsWithTheOpenMessage) {
  // LASTCOMB.BBS on a drive mapped so deep that the name passes the
  // system's limit.
  const std::string deep = "/" + std::string(4000, 'd');
  host.lastCombPath = "L:\\" + std::string(200, 'p') + "\\";
  writehost();
  e2e::DoorRun run;
  run.env["KELDRAN_DRIVE_L"] = deep;
  launch(run);
  expectrefused(run, BANNER + cannotopen(host.lastCombPath + "LASTCOMB.BBS", "File name too long"));
}

TEST_F(Startup, HostDirectoryWithAndWithoutTrailingSeparator) {
  writehost();
  for (const std::string& hbx : {dir, dir + "/"}) {
    SCOPED_TRACE(hbx);
    e2e::DoorRun run;
    run.hostdir = hbx;
    launch(run);
    expectstarted(run, BANNER);
  }
}

TEST_F(Startup, DosHostDirectoryOnAMappedDrive) {
  writehost();
  for (const std::string hbx : {"C:\\BBS", "C:\\BBS\\"}) {
    SCOPED_TRACE(hbx);
    e2e::DoorRun run;
    run.hostdir = hbx;
    run.cwd = dir;
    run.env["KELDRAN_DRIVE_C"] = top;
    launch(run);
    expectstarted(run, BANNER);
  }
  // Both forms name the same files.
  fs::remove(dir + "/CONSTANT.HBX");
  for (const std::string hbx : {"C:\\BBS", "C:\\BBS\\"}) {
    SCOPED_TRACE(hbx);
    e2e::DoorRun run;
    run.hostdir = hbx;
    run.cwd = dir;
    run.env["KELDRAN_DRIVE_C"] = top;
    launch(run);
    expectrefused(run, BANNER + cannotopen("C:\\BBS\\CONSTANT.HBX"));
  }
}

// A file another process holds a lease on (an NFS server's delegation
// after a client had it open, Samba's oplock) is refused for a moment while
// the lease is broken: the door waits for it as for any other node's hold.
TEST_F(Startup, ALeaseBrokenAtStartIsWaitedFor) {
  writehost();
  struct Case {
    const char* file;
    int lease;  // one that the door's open breaks
  } const cases[] = {
      {"LASTCOMB.BBS", F_RDLCK},  // opened for writing
      {"MESSAGES.HBX", F_WRLCK},  // opened for reading
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::LeaseHolder holder(dir + "/" + c.file, c.lease);
    ASSERT_TRUE(holder.holding()) << holder.why();
    e2e::DoorRun run;
    launch(run);
    EXPECT_TRUE(holder.broken());
    expectstarted(run, BANNER);
  }
}

// The log is the sysop's undo: a lease on it (a share with oplocks) is
// waited for too, rather than the run going on without a log.
TEST_F(Startup, ALeaseOnTheLogIsWaitedFor) {
  writehost();
  fs::create_directories(top + "/door");
  e2e::DoorRun run;
  run.exe = e2e::copydoor(top + "/door");
  std::ofstream(top + "/door/KELDRAN.INI") << "LogFile = door.log\n";
  const std::string log = top + "/door/door.log";
  std::ofstream(log).flush();
  e2e::LeaseHolder holder(log, F_RDLCK);  // broken by the door's open for appending
  ASSERT_TRUE(holder.holding()) << holder.why();
  launch(run);
  EXPECT_TRUE(holder.broken());
  expectstarted(run, BANNER);
  std::ifstream in(log);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find(" start port=1 "), std::string::npos) << written;
  EXPECT_EQ(run.out().find("Could not open log file"), std::string::npos) << run.out();
}

TEST_F(Startup, TaskUnsetWarnsAndUsesNodeOne) {
  // A CONFIG.HBX that would be refused shows that CONFIG.1 was taken.
  writehost();
  hostwriter::Host other = host;
  other.configHbx = true;
  other.version = "1.01";
  ASSERT_TRUE(hostwriter::write(other, dir));
  e2e::DoorRun run;
  run.env["TASK"] = "";
  launch(run);
  expectstarted(run, BANNER + TASKWARNING);
}

TEST_F(Startup, NodeConfigurationComesBeforeTheCommonOne) {
  host.node = "3";
  writehost();
  hostwriter::Host common = host;
  common.configHbx = true;
  common.version = "1.01";
  ASSERT_TRUE(hostwriter::write(common, dir));
  {
    e2e::DoorRun run;
    run.env["TASK"] = "3";
    launch(run);
    expectstarted(run, BANNER);
  }
  // Without CONFIG.3 the common file is read (and refused here).
  fs::remove(dir + "/CONFIG.3");
  {
    e2e::DoorRun run;
    run.env["TASK"] = "3";
    launch(run);
    expectrefused(run, BANNER + version("1.01"));
  }
}

TEST_F(Startup, ShortConfigurationTakesLastCombFromTheCurrentDirectory) {
  // 100 bytes hold the version only: LastCombPath is empty.
  host.configSize = 100;
  writehost();
  const std::string elsewhere = top + "/cwd";
  fs::create_directories(elsewhere);
  {
    e2e::DoorRun run;
    run.cwd = elsewhere;
    launch(run);
    expectrefused(run, BANNER + cannotopen("LASTCOMB.BBS"));
  }
  fs::copy_file(dir + "/LASTCOMB.BBS", elsewhere + "/LASTCOMB.BBS");
  {
    e2e::DoorRun run;
    run.cwd = elsewhere;
    launch(run);
    expectstarted(run, BANNER);
  }
}

TEST_F(Startup, CallerFileFromTheCurrentDirectoryWhenTheHostHasNone) {
  writehost();
  const std::string elsewhere = top + "/cwd";
  fs::create_directories(elsewhere);
  fs::rename(dir + "/EXITINFO.1", elsewhere + "/EXITINFO.1");
  e2e::DoorRun run;
  run.cwd = elsewhere;
  launch(run);
  expectstarted(run, BANNER);
}

TEST_F(Startup, CallerFileOfTheHostDirectoryWinsOverTheCurrentOne) {
  // The one in the current directory names a port that has no line: were
  // it read, the port could not be opened.
  writehost();
  const std::string elsewhere = top + "/cwd";
  hostwriter::Host stray = host;
  stray.portNumber = 2;
  ASSERT_TRUE(hostwriter::write(stray, elsewhere));
  e2e::DoorRun run;
  run.cwd = elsewhere;
  run.env["KELDRAN_COM2"] = elsewhere + "/nosuchline";
  launch(run);
  expectstarted(run, BANNER);
}

TEST_F(Startup, HostFileNamesAreFoundWhateverTheirCase) {
  writehost();
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"CONFIG.1", "config.1"},
           {"CONSTANT.HBX", "Constant.Hbx"},
           {"MESSAGES.HBX", "messages.hbx"},
           {"EXITINFO.1", "ExitInfo.1"},
           {"LASTCOMB.BBS", "lastcomb.bbs"}})
    fs::rename(dir + "/" + from, dir + "/" + to);
  e2e::DoorRun run;
  launch(run);
  expectstarted(run, BANNER);
}

TEST_F(Startup, OnAPtyLineWithTheSysopsTerminal) {
  // Console messages then reach the sysop's terminal, not a pipe.
  writehost();
  e2e::DoorRun run;
  run.hostdir = dir;
  run.line = e2e::Line::Pty;
  run.sysopTerminal = true;
  run.start();
  EXPECT_TRUE(run.waitsysop("KELDRAN v1.01"));
  EXPECT_EQ(finish(run), 0);
  EXPECT_TRUE(run.callerclosed());
  EXPECT_EQ(run.sysop().find('\a'), std::string::npos);
}

}  // namespace
