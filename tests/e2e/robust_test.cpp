// The real door against hosts as they are found on Linux: another node
// holding a caller's record for a moment, a door started through PATH, host
// paths that reach nothing, and host files that are not files at all. Each
// run must end by itself, promptly, with the right exit code and message,
// and a caller's pointers must never be reset against counts the door could
// not read.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

using e2e::DoorRun;
using e2e::Line;

constexpr uint16_t CALLER = 1;
constexpr uint16_t AREAS = 16;
// The prompt as it is shown once: written, cleared, written again.
const std::string PROMPT = "\rEnter area-number@msg-count [? = List] : " + std::string(25, ' ') +
                           "\rEnter area-number@msg-count [? = List] : ";
// Generous: a run that hangs fails here instead of holding up the suite.
constexpr int RUN_TIMEOUT_MS = 20000;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Three areas of 150, 40 and 50 messages; the caller has read up to 131,
// 19 and 33.
hostwriter::Host threeareas() {
  hostwriter::Host host;
  host.maxMsgAreas = AREAS;
  host.portNumber = 1;
  host.userRecord = CALLER;
  host.attributes = 0;  // no paging, no colours
  host.lastCombCallers = 3;
  const int messages[] = {150, 40, 50};
  const uint16_t lastread[] = {131, 19, 33};
  for (int a = 1; a <= 3; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = messages[a - 1];
    host.areas.push_back(area);
    host.lastRead[{CALLER, a}] = lastread[a - 1];
  }
  return host;
}

std::vector<uint16_t> pointers(const std::string& lastcomb) {
  const std::vector<uint8_t> bytes = hostwriter::readfile(lastcomb);
  std::vector<uint16_t> values;
  for (uint16_t a = 1; a <= 3; ++a) values.push_back(hostwriter::lastreadat(bytes, AREAS, CALLER, a));
  return values;
}

// The caller's side of a session: through the list to the prompt, each
// command line typed once the prompt is back, then an empty line to leave.
// A door that ended before (a refusal at start-up) is only waited for.
int converse(DoorRun& run, const std::vector<std::string>& commands = {}) {
  if (run.waitcaller("End of List", 5000)) run.sendcaller("\r");
  size_t prompts = 1;
  bool talking = run.waitcaller(PROMPT, 5000);
  for (const std::string& command : commands) {
    if (!talking) break;
    run.sendcaller(command + "\r");
    ++prompts;
    for (int waited = 0; waited < 5000 && count(run.caller(), PROMPT) < prompts; waited += 20) run.drain(20);
    talking = count(run.caller(), PROMPT) >= prompts;
  }
  if (talking) run.sendcaller("\r");
  return run.wait(RUN_TIMEOUT_MS);
}

// --- another node holds the caller's record for a moment ----------------------

// A second process locks two bytes of LASTCOMB.BBS through an open file
// description of its own, says so through the pipe, holds the lock for the
// given time and lets go by ending.
pid_t holdlock(const std::string& path, off_t at, int ms, int readyfd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 2;
  const bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
  if (write(readyfd, locked ? "L" : "-", 1) != 1) _exit(2);
  usleep(static_cast<useconds_t>(ms) * 1000);
  _exit(locked ? 0 : 1);
}

TEST(BriefLock, ARescanWaitsOutAnotherNodesMomentOnTheRecord) {
  const std::string dir = e2e::tempdir("robust-lock");
  ASSERT_TRUE(hostwriter::write(threeareas(), dir));
  const std::string lastcomb = dir + "/LASTCOMB.BBS";
  DoorRun run;
  run.hostdir = dir;
  run.line = Line::Socket;
  run.start();
  ASSERT_TRUE(run.waitcaller("End of List", 5000)) << run.out();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT, 5000));
  // The command is typed; the other node takes area 2's value just before
  // the caller presses Enter and keeps it for 50 ms.
  run.sendcaller("1-3@0");
  ASSERT_TRUE(run.waitcaller("1-3@0", 5000));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const off_t area2 = CALLER * (AREAS / 16) * 34 + 2 + 2;
  const pid_t node = holdlock(lastcomb, area2, 50, ready[1]);
  ASSERT_GT(node, 0);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'L') << "the other node could not take its lock";
  run.sendcaller("\r");
  for (int waited = 0; waited < 5000 && count(run.caller(), PROMPT) < 2; waited += 20) run.drain(20);
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(RUN_TIMEOUT_MS), 0) << run.out();
  EXPECT_EQ(run.out().find('\a'), std::string::npos) << run.out();
  EXPECT_EQ(count(run.caller(), "-->"), 3u) << run.caller();
  EXPECT_EQ(pointers(lastcomb), (std::vector<uint16_t>{151, 41, 51}));
  int status = 0;
  waitpid(node, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
}

// --- where KELDRAN.INI is looked for ------------------------------------------

TEST(ProgramPlace, KeldranIniBesideTheProgramHoweverItIsStarted) {
  const std::string hostdir = e2e::tempdir("robust-ini-host");
  const std::string doordir = e2e::tempdir("robust-ini-door");
  const std::string nodedir = e2e::tempdir("robust-ini-node");
  const std::string elsewhere = e2e::tempdir("robust-ini-cwd");
  hostwriter::Host host = threeareas();
  ASSERT_TRUE(hostwriter::write(host, hostdir));
  const std::string door = e2e::copydoor(doordir);
  std::ofstream(doordir + "/KELDRAN.INI") << "Beside = door\n";
  // A node's own link to the door, with a KELDRAN.INI of its own.
  fs::create_symlink(door, nodedir + "/keldran");
  std::ofstream(nodedir + "/KELDRAN.INI") << "Beside = link\n";
  // The current directory's file is no one's.
  std::ofstream(elsewhere + "/KELDRAN.INI") << "Beside = cwd\n";

  struct Case {
    const char* label;
    std::function<void(DoorRun&)> how;
    std::string read;  // the file read, and the line it reports
  };
  const std::vector<Case> cases = {
      {"through PATH",
       [&](DoorRun& r) {
         // env searches PATH as a shell does: the door's own path is then
         // the bare name.
         r.exe = "/usr/bin/env";
         r.args = {"keldran"};
         r.env["PATH"] = doordir;
       },
       doordir + "/KELDRAN.INI : 'Beside = door'"},
      {"through a node's link", [&](DoorRun& r) { r.exe = nodedir + "/keldran"; },
       nodedir + "/KELDRAN.INI : 'Beside = link'"},
      {"by its full path", [&](DoorRun& r) { r.exe = door; }, doordir + "/KELDRAN.INI : 'Beside = door'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorRun run;
    run.hostdir = hostdir;
    run.cwd = elsewhere;
    run.line = Line::Socket;
    c.how(run);
    run.start();
    EXPECT_EQ(converse(run), 0) << run.out() << run.err();
    EXPECT_NE(run.out().find("\nIllegal config command ignored in " + c.read + "\nRead config file ..."),
              std::string::npos)
        << run.out();
  }
}

// --- host paths that reach nothing --------------------------------------------

TEST(HostPaths, AnUnreachableMessageBaseIsRefusedBeforeAnyPointerMoves) {
  struct Case {
    const char* label;
    std::function<void(hostwriter::Host&, const std::string& dir)> host;
    std::function<void(DoorRun&, const std::string& dir)> run;
    std::string refusal;                // empty: the session runs
    std::vector<uint16_t> pointers;     // areas 1 to 3 afterwards
  };
  auto none = [](auto&, const std::string&) {};
  const std::vector<uint16_t> untouched = {131, 19, 33};
  const std::vector<Case> cases = {
      {"message base on a mapped drive", [](hostwriter::Host& h, const std::string&) { h.msgBasePath = "M:\\MSGBASE\\"; },
       [](DoorRun& r, const std::string& dir) { r.env["KELDRAN_DRIVE_M"] = dir; }, "", {151, 41, 51}},
      {"message base on an unmapped drive",
       [](hostwriter::Host& h, const std::string&) { h.msgBasePath = "M:\\MSGBASE\\"; }, none,
       "\n\aDrive M: of MsgBasePath=M:\\MSGBASE\\ is not mapped: set KELDRAN_DRIVE_M", untouched},
      {"message base on an unmapped drive, lower case",
       [](hostwriter::Host& h, const std::string&) { h.msgBasePath = "m:\\msgbase\\"; }, none,
       "\n\aDrive M: of MsgBasePath=m:\\msgbase\\ is not mapped: set KELDRAN_DRIVE_M", untouched},
      {"message base directory missing",
       [](hostwriter::Host& h, const std::string& dir) { h.msgBasePath = dir + "/GONE/"; },
       [](DoorRun&, const std::string& dir) { fs::remove_all(dir + "/GONE"); }, "\n\aCannot find MsgBasePath directory ",
       untouched},
      {"message base without header files",
       none, [](DoorRun&, const std::string& dir) { fs::remove(dir + "/MSGBASE/AREA1/MSGH001.BBS"); }, "",
       {1, 41, 51}},
      {"last-read file on an unmapped drive", [](hostwriter::Host& h, const std::string&) { h.lastCombPath = "L:\\"; },
       none, "\n\aDrive L: of LastCombPath=L:\\ is not mapped: set KELDRAN_DRIVE_L", untouched},
      {"host directory on an unmapped drive", none, [](DoorRun& r, const std::string&) { r.hostdir = "H:\\BBS"; },
       "\n\aDrive H: of HBX=H:\\BBS is not mapped: set KELDRAN_DRIVE_H", untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string dir = e2e::tempdir("robust-paths");
    hostwriter::Host host = threeareas();
    c.host(host, dir);
    ASSERT_TRUE(hostwriter::write(host, dir));
    DoorRun run;
    run.hostdir = dir;
    run.cwd = dir;
    run.line = Line::Socket;
    c.run(run, dir);
    run.start();
    // The caller asks for every message of areas 1 to 3 to count as read.
    const int code = converse(run, {"1-3@0"});
    if (c.refusal.empty()) {
      EXPECT_EQ(code, 0) << run.out();
      EXPECT_EQ(run.out().find('\a'), std::string::npos) << run.out();
    } else {
      EXPECT_EQ(code, 1) << run.out();
      EXPECT_NE(run.out().find(c.refusal), std::string::npos) << run.out();
      // Refused at start-up: the caller's line was never opened.
      EXPECT_EQ(run.caller(), "");
    }
    EXPECT_EQ(pointers(dir + "/LASTCOMB.BBS"), c.pointers);
  }
}

// --- host files that are not files --------------------------------------------

constexpr int NOBODY = 65534;

// Gives dir and everything in it to the user nobody (links themselves, not
// what they point to).
void ownedbynobody(const std::string& dir) {
  ASSERT_EQ(lchown(dir.c_str(), NOBODY, NOBODY), 0) << dir;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    ASSERT_EQ(lchown(entry.path().c_str(), NOBODY, NOBODY), 0) << entry.path();
}

TEST(StrangeHostFiles, EveryFormEndsPromptlyWithItsMessage) {
  struct Form {
    const char* label;
    std::function<void(const std::string& path)> make;
    std::string why;  // the C library's text; empty: the file is taken
    bool rootless = false;  // root reads it anyway: as root, the door runs as nobody
  };
  auto linkto = [](const char* target) {
    return [target](const std::string& path) { fs::create_symlink(target, path); };
  };
  const std::vector<Form> forms = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "Not a regular file\n"},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory\n"},
      {"a link to /dev/zero", linkto("/dev/zero"), "Not a regular file\n"},
      {"a link to /dev/urandom", linkto("/dev/urandom"), "Not a regular file\n"},
      {"a link to /dev/null", linkto("/dev/null"), "Not a regular file\n"},
      {"a link to a FIFO",
       [](const std::string& p) {
         ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(p + ".fifo", p);
       },
       "Not a regular file\n"},
      {"a dangling link", linkto("/nonexistent/keldran/file"), "No such file or directory\n"},
      {"a link loop",
       [](const std::string& p) {
         fs::create_symlink(p + ".loop", p);
         fs::create_symlink(p, p + ".loop");
       },
       "Too many levels of symbolic links\n"},
      {"an empty file", [](const std::string& p) { std::ofstream(p).close(); }, ""},
      {"an unreadable file",
       [](const std::string& p) {
         std::ofstream(p) << "x";
         fs::permissions(p, fs::perms::none);
       },
       "Permission denied\n", true},
  };
  const std::vector<std::string> names = {"MESSAGES.HBX", "CONSTANT.HBX", "LASTCOMB.BBS", "KELDRAN.INI"};
  for (const std::string& name : names) {
    for (const Form& form : forms) {
      SCOPED_TRACE(name + " as " + form.label);
      const std::string hostdir = e2e::tempdir("robust-files-host");
      const std::string doordir = e2e::tempdir("robust-files-door");
      ASSERT_TRUE(hostwriter::write(threeareas(), hostdir));
      const bool ini = name == "KELDRAN.INI";
      const std::string path = (ini ? doordir : hostdir) + "/" + name;
      fs::remove(path);
      form.make(path);
      DoorRun run;
      run.hostdir = hostdir;
      run.exe = e2e::copydoor(doordir);
      run.line = Line::Socket;
      if (form.rootless && geteuid() == 0) {
        // Root reads any file: the door runs as an ordinary user who owns
        // the host, as a sysop's door does.
        for (const std::string& dir : {hostdir, doordir}) ownedbynobody(dir);
        run.uid = NOBODY;
      }
      run.start();
      const int code = converse(run);
      if (code == -1) {
        ADD_FAILURE() << "the door did not end:\n" << run.out();
        continue;
      }
      const std::string out = run.out();
      if (ini) {
        // Not a file to read: as if there were none, and the door runs.
        EXPECT_EQ(code, 0) << out;
        const std::string said = form.why.empty() ? "\nRead config file ..."
                                                  : "\nCould not open config file " + path + " : " + form.why;
        EXPECT_NE(out.find(said), std::string::npos) << out;
      } else if (form.why.empty()) {
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out.find('\a'), std::string::npos) << out;
      } else {
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find("\n\aFatal Error  - cannot open '" + path + "' : " + form.why), std::string::npos)
            << out;
        // Refused before the caller's line was opened.
        EXPECT_EQ(run.caller(), "");
      }
    }
  }
}

}  // namespace
