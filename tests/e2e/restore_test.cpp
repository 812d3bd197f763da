// keldran-restore against a log it must not trust, and the log as the door
// writes it when things go wrong: forged set lines, a second undo, damaged
// and huge lines, a fault in the middle of the table, bad arguments, a
// disk that fills up in the middle of a line, a door that dies between
// its log line and its write, and the log's permissions.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/loghost.h"
#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;
using e2e::DoorRun;
using namespace loghost;

void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

// A set line as the door writes it.
std::string setline(const std::string& time, int user, int area, long old, long value, size_t pos,
                    const std::string& lastcomb, const std::string& node = "1", const std::string& cmd = "\"x\"") {
  return time + " node=" + node + " user=" + std::to_string(user) + " pid=99 set area=" + std::to_string(area) +
         " old=" + std::to_string(old) + " new=" + std::to_string(value) + " pos=" + std::to_string(pos) +
         " lastcomb=\"" + lastcomb + "\" cmd=" + cmd + "\n";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome runrestore(const std::string& hostdir, const std::vector<std::string>& args) {
  DoorRun tool = restore(hostdir, args);
  tool.start();
  Outcome o;
  o.code = tool.wait(30000);
  o.out = tool.out();
  o.err = tool.err();
  return o;
}

// No byte that a terminal takes as a control, but the line ends.
bool terminalsafe(const std::string& text) {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u != '\n' && (u < 0x20 || (u >= 0x7F && u <= 0x9F))) return false;
  }
  return true;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void setvalue(const std::string& path, size_t at, uint16_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(at));
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  f.write(bytes, 2);
}

// Set lines that others wrote into the log, each of which would change a
// byte if it were taken at its word, around one genuine line: only that
// one is undone, each forged one is reported, and nothing of the log
// reaches the terminal unescaped.
TEST(RestoreE2E, ForgedSetLinesWriteNothingAndAreEachReported) {
  const std::string dir = e2e::tempdir("restore-forged");
  const std::string lastcomb = writehost(dir);
  const std::string full = fs::canonical(lastcomb).string();
  // An unrelated file that holds the forged new value at the forged place.
  const std::string other = dir + "/other.dat";
  std::ofstream(other, std::ios::binary) << std::string(400, '\0');
  setvalue(other, valueat(1, 5), initialvalue(1, 5));
  // A block's first word that holds the forged new value.
  const size_t blockword = valueat(1, 17) - 2;
  setvalue(lastcomb, blockword, 4242);
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  const std::vector<uint8_t> otherbefore = hostwriter::readfile(other);

  const std::string t = "2026-01-01T10:00:00Z";
  struct Forged {
    std::string line, reported;
  };
  const std::vector<Forged> forged = {
      {setline(t, 1, 5, 1, initialvalue(1, 5), valueat(1, 5), other), "another file, \"" + other + "\""},
      {setline(t, 1, 5, 1, initialvalue(2, 5), valueat(2, 5), full), "is not the place of area 5"},
      {setline(t, 1, 17, 1, 4242, blockword, full), "is not the place of area 17"},
      {setline(t, 1, 33, 1, 0, valueat(1, 33), full), "no area 33 (the host's areas are 1 to 32)"},
      {setline(t, 1, 0, 1, 0, valueat(1, 1) - 2, full), "no area 0"},
      {setline(t, 1, 6, 70000, initialvalue(1, 6), valueat(1, 6), full), "old or new is not a 16-bit number"},
      // A control byte in every text of the line, escaped as the door
      // escapes or raw, each where a terminal would act on it.
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full, "\"\\x1b]2;owned\\x07\""),
       "not as the door writes it"},
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full, "1", "\"\\x1b[2J\""),
       "not as the door writes it"},
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full, "1", "\"7\x9b" "2J\""),
       "not as the door writes it"},
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full + "\\x1b[5m"), "another file"},
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full + "\x1b[5m"), "another file"},
      {setline(t, 1, 7, 1, initialvalue(1, 7), valueat(1, 7), full, "\x1b]2;owned\x07"),
       "not as the door writes it"},
  };
  std::string log = setline(t, 1, 3, 1, initialvalue(1, 3), valueat(1, 3), full);  // the genuine one
  for (const Forged& f : forged) log += f.line;
  // Raw control bytes in the bare fields.
  log += t + " node=1 user=1 pid=99 set area=7\x1b[2J old=1 new=107 pos=" + std::to_string(valueat(1, 7)) +
         " lastcomb=\"" + full + "\" cmd=\"x\"\n";
  log += t + " node=1 user=1 pid=99 set area=7 old=1 new=107\x9b" "2J pos=" + std::to_string(valueat(1, 7)) +
         " lastcomb=\"" + full + "\" cmd=\"x\"\n";
  log += t + " node=1 user=1 pid=99 set area=7 old=1 new=107 pos=" + std::to_string(valueat(1, 7)) +
         "\x1b[2J lastcomb=\"" + full + "\" cmd=\"x\"\n";
  // And in the time, which then begins no line of the log.
  log += "2026-01-01T10:00\x1b[2J node=1 user=1 pid=99 set area=7 old=1 new=107 pos=" +
         std::to_string(valueat(1, 7)) + " lastcomb=\"" + full + "\" cmd=\"x\"\n";
  std::ofstream(dir + "/forged.log", std::ios::binary) << log;
  const size_t lines = forged.size() + 5;

  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {dir + "/forged.log", "--user", "1"};
    if (dry) args.push_back("--dry-run");
    const Outcome o = runrestore(dir, args);
    EXPECT_EQ(o.code, 1) << o.out << o.err;
    EXPECT_TRUE(terminalsafe(o.out)) << o.out;
    EXPECT_TRUE(terminalsafe(o.err)) << o.err;
    EXPECT_TRUE(has(o.out, "line " + std::to_string(lines) + " of the log not read: not in the log's format\n"))
        << o.out;
    for (size_t i = 0; i < forged.size(); ++i)
      EXPECT_TRUE(has(o.out, "left alone: line " + std::to_string(i + 2) + ": ")) << i << "\n" << o.out;
    for (size_t i = 0; i < forged.size(); ++i) {
      const std::string row = "line " + std::to_string(i + 2) + ": ";
      const size_t at = o.out.find(row);
      ASSERT_NE(at, std::string::npos);
      EXPECT_TRUE(has(o.out.substr(at, o.out.find('\n', at) - at), forged[i].reported)) << o.out.substr(at, 200);
    }
    for (size_t n = forged.size() + 2; n < lines; ++n)
      EXPECT_TRUE(has(o.out, "left alone: line " + std::to_string(n) + ": ")) << n << "\n" << o.out;
    EXPECT_TRUE(has(o.out, "\\x1b]2;owned\\x07")) << "the forged node is shown escaped";
    EXPECT_TRUE(e2e::endswith(o.out, (dry ? "Dry run: 1 would be restored, " + std::to_string(lines - 2) +
                                               " left alone; nothing was changed.\n"
                                         : "1 restored, " + std::to_string(lines - 2) + " left alone.\n") +
                                         "1 line of the log could not be read.\n"))
        << o.out;
  }
  std::vector<uint8_t> want = before;
  want[valueat(1, 3)] = 1;
  want[valueat(1, 3) + 1] = 0;
  EXPECT_EQ(hostwriter::readfile(lastcomb), want);
  EXPECT_EQ(hostwriter::readfile(other), otherbefore);
}

// The door's own log, undone twice: the second run finds every value back
// at its old value, even where one area was changed twice, and says so.
TEST(RestoreE2E, ASecondRunFindsEveryValueAlreadyRestored) {
  const std::string dir = e2e::tempdir("restore-twice");
  const std::string hostdir = dir + "/host";
  const std::string lastcomb = writehost(hostdir);
  const std::vector<uint8_t> original = hostwriter::readfile(lastcomb);
  const std::string logfile = dir + "/door.log";
  const std::string exe = logdoor(dir + "/door", logfile);
  ASSERT_EQ(session(exe, hostdir, 1, {"5@0", "5@3", "1-3@0"}), 0);
  ASSERT_NE(hostwriter::readfile(lastcomb), original);

  const Outcome first = runrestore(hostdir, {logfile, "--user", "1"});
  EXPECT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_TRUE(e2e::endswith(first.out, "\n5 restored, 0 left alone.\n")) << first.out;
  EXPECT_EQ(hostwriter::readfile(lastcomb), original);

  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {logfile, "--user", "1"};
    if (dry) args.push_back("--dry-run");
    const Outcome again = runrestore(hostdir, args);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    const std::vector<std::string> table = rows(again.out);
    ASSERT_EQ(table.size(), 5u) << again.out;
    for (const std::string& row : table) EXPECT_TRUE(e2e::endswith(row, "  already restored")) << row;
    EXPECT_TRUE(e2e::endswith(again.out, dry ? "\nDry run: 0 would be restored, 5 already restored, 0 left "
                                               "alone; nothing was changed.\n"
                                             : "\n0 restored, 5 already restored, 0 left alone.\n"))
        << again.out;
    EXPECT_EQ(hostwriter::readfile(lastcomb), original);
  }
}

// A value put back past a change that --since leaves out is back before
// the changes asked about too.
TEST(RestoreE2E, AValueBackBeforeTheTimeIsAlreadyRestored) {
  const std::string dir = e2e::tempdir("restore-before");
  const std::string lastcomb = writehost(dir);
  const std::string full = fs::canonical(lastcomb).string();
  setvalue(lastcomb, valueat(1, 5), 1);
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  std::ofstream(dir + "/chain.log", std::ios::binary)
      << setline("2026-01-01T10:00:00Z", 1, 5, 1, 50, valueat(1, 5), full)
      << setline("2026-01-02T10:00:00Z", 1, 5, 50, 60, valueat(1, 5), full);
  const Outcome o = runrestore(dir, {dir + "/chain.log", "--user", "1", "--since", "2026-01-02"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(o.out,
            "time                  node   area    old    new    now  result\n"
            "2026-01-02T10:00:00Z  1         5     50     60      1  already restored\n"
            "0 restored, 1 already restored, 0 left alone.\n");
  EXPECT_EQ(hostwriter::readfile(lastcomb), before);
}

// A log of one line of 64 MB, between two set lines, is read in a few KB:
// the huge line is reported and both changes are undone. A log of many
// set lines of the caller takes no more.
TEST(RestoreE2E, AHugeLineIsReportedWithinALimitOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limit of address space";
#else
  const std::string dir = e2e::tempdir("restore-huge");
  const std::string lastcomb = writehost(dir);
  const std::string full = fs::canonical(lastcomb).string();
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  const std::string logfile = dir + "/huge.log";
  {
    std::ofstream log(logfile, std::ios::binary);
    log << setline("2026-01-01T10:00:00Z", 1, 3, 1, initialvalue(1, 3), valueat(1, 3), full);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) log << block;
    log << "\n" << setline("2026-01-01T10:00:01Z", 1, 4, 2, initialvalue(1, 4), valueat(1, 4), full);
  }
  DoorRun tool;
  tool.exe = "/bin/sh";
  tool.hostdir = dir;
  tool.args = {"-c", "ulimit -v 49152 && exec \"$0\" \"$@\"", KELDRAN_RESTORE_EXE, logfile, "--user", "1"};
  tool.start();
  const int code = tool.wait(60000);
  fs::remove(logfile);
  EXPECT_EQ(code, 1) << tool.out() << tool.err();
  EXPECT_EQ(tool.out(),
            "line 2 of the log not read: longer than 8192 bytes\n"
            "time                  node   area    old    new    now  result\n"
            "2026-01-01T10:00:01Z  1         4      2    104    104  restored\n"
            "2026-01-01T10:00:00Z  1         3      1    103    103  restored\n"
            "2 restored, 0 left alone.\n"
            "1 line of the log could not be read.\n");
  std::vector<uint8_t> want = before;
  want[valueat(1, 3)] = 1;
  want[valueat(1, 3) + 1] = 0;
  want[valueat(1, 4)] = 2;
  want[valueat(1, 4) + 1] = 0;
  EXPECT_EQ(hostwriter::readfile(lastcomb), want);

  // Nor does a log of many lines of the caller: 300,000 set lines.
  {
    std::ofstream log(logfile, std::ios::binary);
    for (int i = 0; i < 300000; ++i)
      log << setline("2026-01-02T10:00:00Z", 1, 5, 5, initialvalue(1, 5), valueat(1, 5), full);
  }
  DoorRun many;
  many.exe = "/bin/sh";
  many.hostdir = dir;
  many.args = tool.args;
  many.start();
  const int manycode = many.wait(120000);
  fs::remove(logfile);
  EXPECT_EQ(manycode, 0) << many.err();
  EXPECT_TRUE(e2e::endswith(many.out(), "\n1 restored, 299999 already restored, 0 left alone.\n")) << many.err();
  EXPECT_EQ(valuein(hostwriter::readfile(lastcomb), 1, 5), 5);
#endif
}

// Lines that cannot be read are counted and reported by number; the ones
// after them are read as usual, and a line glued behind the zeros that a
// crash leaves is found by its time stamp.
TEST(RestoreE2E, DamagedLinesAreReportedWithTheirNumbers) {
  const std::string dir = e2e::tempdir("restore-damaged");
  const std::string lastcomb = writehost(dir);
  const std::string full = fs::canonical(lastcomb).string();
  const std::vector<uint8_t> before = hostwriter::readfile(lastcomb);
  auto set = [&](int area, uint16_t old) {
    return setline("2026-01-01T10:00:0" + std::to_string(area) + "Z", 1, area, old, initialvalue(1, area),
                   valueat(1, area), full);
  };
  std::string crlf = set(2, 1);
  crlf.insert(crlf.size() - 1, "\r");
  const std::string log = set(1, 1) +                                   // 1
                          crlf +                                        // 2: CR LF
                          std::string(9000, 'y') + "\n" +               // 3: too long
                          "2026-01-01T10:00:03Z node=1 us" +            // 4: cut, then zeros, then a line
                          std::string(300, '\0') + set(4, 4) +          //
                          "2026-01-01T10:00:05Z node=1 user=1 p\x01" +  // 5: a damaged byte
                          set(5, 5).substr(36) +                        //
                          set(6, 6) +                                   // 6
                          set(7, 7).substr(0, 50);                      // 7: no line end
  std::ofstream(dir + "/damaged.log", std::ios::binary) << log;
  const Outcome o = runrestore(dir, {dir + "/damaged.log", "--user", "1"});
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  EXPECT_EQ(o.out,
            "line 2 of the log not read: a CR before its line end\n"
            "line 3 of the log not read: longer than 8192 bytes\n"
            "line 4 of the log not read: cut short, and the line glued to it was read on its own\n"
            "line 5 of the log not read: not in the log's format\n"
            "line 7 of the log not read: no line end (cut short, or still being written)\n"
            "time                  node   area    old    new    now  result\n"
            "2026-01-01T10:00:06Z  1         6      6    106    106  restored\n"
            "2026-01-01T10:00:04Z  1         4      4    104    104  restored\n"
            "2026-01-01T10:00:01Z  1         1      1    101    101  restored\n"
            "3 restored, 0 left alone.\n"
            "5 lines of the log could not be read.\n");
  std::vector<uint8_t> want = before;
  for (int a : {1, 4, 6}) {
    want[valueat(1, a)] = static_cast<uint8_t>(a);
    want[valueat(1, a) + 1] = 0;
  }
  EXPECT_EQ(hostwriter::readfile(lastcomb), want);
}

// A fault in the middle of the undo (another node holds a value's bytes
// locked past every retry): the rows already done stand in the output
// before the fault's message, which starts on a line of its own, and
// their values are back in the file while the tool still waits.
TEST(RestoreE2E, EachRowIsPrintedAsItIsDone) {
  const std::string dir = e2e::tempdir("restore-rows");
  const std::string hostdir = dir + "/host";
  const std::string lastcomb = writehost(hostdir);
  const std::string logfile = dir + "/door.log";
  const std::string exe = logdoor(dir + "/door", logfile);
  ASSERT_EQ(session(exe, hostdir, 1, {"2@0", "3@0", "4@0"}), 0);

  // Area 2's bytes, undone last, are held by another node.
  const int held = ::open(lastcomb.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(valueat(1, 2));
  fl.l_len = 2;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0) << std::strerror(errno);

  DoorRun tool;
  tool.exe = "/bin/sh";
  tool.hostdir = hostdir;
  tool.args = {"-c", "exec \"$0\" \"$@\" 2>&1", KELDRAN_RESTORE_EXE, logfile, "--user", "1"};
  tool.start();
  bool shown = false;
  for (int waited = 0; waited < 20000 && !shown; waited += 10) {
    tool.drain(10);
    shown = rows(tool.out()).size() == 2;
  }
  const std::vector<uint8_t> meanwhile = hostwriter::readfile(lastcomb);
  const int code = tool.wait(30000);
  ::close(held);
  ASSERT_TRUE(shown) << "the rows done came only at the end:\n" << tool.out();
  EXPECT_EQ(valuein(meanwhile, 1, 4), initialvalue(1, 4));
  EXPECT_EQ(valuein(meanwhile, 1, 3), initialvalue(1, 3));
  EXPECT_EQ(code, 1);
  const std::string out = tool.out();
  const size_t message = out.find("keldran-restore: Fatal Error  - possible system deadlock on file ");
  ASSERT_NE(message, std::string::npos) << out;
  EXPECT_EQ(out[message - 1], '\n') << out;
  EXPECT_EQ(rows(out.substr(0, message)).size(), 2u) << out;
  EXPECT_TRUE(e2e::endswith(out, fs::canonical(lastcomb).string() + "\n") ||
              e2e::endswith(out, "LASTCOMB.BBS\n"))
      << out;
}

// A bad argument is named with what is wrong with it, then the usage.
TEST(RestoreE2E, ABadArgumentIsNamed) {
  const std::string dir = e2e::tempdir("restore-args");
  writehost(dir);
  struct Case {
    std::vector<std::string> args;
    std::string first;
  };
  const Case cases[] = {
      {{"a.log"}, "no --user given"},
      {{"--user", "1"}, "no LOGFILE given"},
      {{"a.log", "--user"}, "--user: no value after it"},
      {{"a.log", "--user", "x"}, "--user x: not a caller record number (0 to 65535)"},
      {{"a.log", "--user", "65536"}, "--user 65536: not a caller record number (0 to 65535)"},
      {{"a.log", "--user", "1", "--since", "yesterday"},
       "--since yesterday: not a UTC time such as 2026-12-23 or 2026-12-23T18:00"},
      {{"a.log", "--user", "1", "--since"}, "--since: no value after it"},
      {{"a.log", "--user", "1", "--force"}, "--force: no such option"},
      {{"a.log", "b.log", "--user", "1"}, "b.log: a second LOGFILE (one log at a time)"},
      {{"a.log", "--user", "1", ""}, "an empty argument"},
      {{"a.log", "--user", "1", "-\x1b[2J"}, "-\\x1b[2J: no such option"},
  };
  for (const Case& c : cases) {
    const Outcome o = runrestore(dir, c.args);
    EXPECT_EQ(o.code, 2) << c.first;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), "keldran-restore: " + c.first + "\n");
    EXPECT_EQ(o.err.find("usage: keldran-restore LOGFILE --user N"), o.err.find('\n') + 1) << o.err;
  }
}

// keldran-restore finds the host's LASTCOMB.BBS as the door does, or does
// nothing.
TEST(RestoreE2E, NoHostNoUndo) {
  const std::string dir = e2e::tempdir("restore-nohost");
  std::ofstream(dir + "/a.log") << "";
  const Outcome o = runrestore(dir, {dir + "/a.log", "--user", "1"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "keldran-restore: Cannot open harbex config file: no CONFIG.1 or CONFIG.HBX in " + dir + "/\n");
}

// The log the door makes is no one else's to write, whatever the umask.
TEST(RestoreE2E, TheDoorMakesItsLogWithoutWriteForOthers) {
  const std::string dir = e2e::tempdir("restore-mode");
  const std::string hostdir = dir + "/host";
  writehost(hostdir);
  for (const mode_t mask : {mode_t{0}, mode_t{027}}) {
    const std::string logfile = dir + "/door" + std::to_string(mask) + ".log";
    const std::string exe = logdoor(dir + "/door" + std::to_string(mask), logfile);
    const mode_t was = ::umask(mask);
    const int code = session(exe, hostdir, 1, {});
    ::umask(was);
    ASSERT_EQ(code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(logfile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660 & ~mask) << std::oct << (st.st_mode & 0777);
  }
}

// A file system of 64 KB of its own, for a disk that fills up; a test that
// cannot mount one says why and is skipped.
struct SmallDisk {
  std::string dir, why;
  bool mounted = false;
  explicit SmallDisk(const std::string& at) : dir(at) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0)
      mounted = true;
    else
      why = "cannot mount a small tmpfs at " + dir + ": " + std::strerror(errno) + " (the test needs root)";
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Takes every free block, in a file of its own.
  void fill() const {
    const int fd = ::open((dir + "/filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void free() const { fs::remove(dir + "/filler"); }
};

// The disk fills up in the middle of one node's line of the log; when it
// is freed, the next node's set line is glued to that piece, and the undo
// still finds every one of that node's changes.
TEST(RestoreE2E, ALineCutByAFullDiskHidesNoLaterLine) {
  const std::string dir = e2e::tempdir("restore-full");
  SmallDisk disk(dir + "/disk");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string hostdir = dir + "/host";
  const std::string lastcomb = writehost(hostdir);
  const std::vector<uint8_t> original = hostwriter::readfile(lastcomb);
  const std::string logfile = disk.dir + "/door.log";
  const std::string exe = logdoor(dir + "/door", logfile);

  Node second(exe, hostdir, 2);
  ASSERT_TRUE(toprompt(second));
  // Lines of another node bring the log to 45 bytes before the end of a
  // block of the file system: the next line is cut after its pid= field.
  const std::string padfront = "2026-01-01T00:00:00Z node=9 user=9 pid=9 start port=1 line=\"";
  size_t need = (2 * 4096 - 45 - fs::file_size(logfile) % 4096) % 4096;
  if (need < 200) need += 4096;
  while (need > 0) {
    const size_t length = need > 2200 ? 2000 : need;
    append(logfile, padfront + std::string(length - padfront.size() - 2, 'p') + "\"\n");
    need -= length;
  }
  ASSERT_EQ(fs::file_size(logfile) % 4096, 4096u - 45);
  disk.fill();

  // The first node's start line is cut after 45 bytes; that door drops its log.
  Node one(exe, hostdir, 1);
  ASSERT_TRUE(toprompt(one));
  one.type("");
  ASSERT_EQ(one.run.wait(), 0);
  EXPECT_TRUE(has(one.run.out(), "Could not write log file")) << one.run.out();
  const std::vector<std::string> cut = readlines(logfile);
  ASSERT_EQ(cut.back().size(), 45u) << "the line was not cut in its middle";

  disk.free();
  ASSERT_TRUE(typeall(second, {"1-5@0"}));
  second.type("");
  ASSERT_EQ(second.run.wait(), 0);
  ASSERT_NE(hostwriter::readfile(lastcomb), original);

  const Outcome o = runrestore(hostdir, {logfile, "--user", "2"});
  EXPECT_EQ(o.code, 1) << o.out << o.err;
  EXPECT_TRUE(has(o.out, "of the log not read: cut short, and the line glued to it was read on its own\n")) << o.out;
  EXPECT_EQ(rows(o.out).size(), 5u) << o.out;
  EXPECT_TRUE(e2e::endswith(o.out, "\n5 restored, 0 left alone.\n1 line of the log could not be read.\n")) << o.out;
  EXPECT_EQ(hostwriter::readfile(lastcomb), original);
}

// A door whose write of a value fails (its disk is full) has logged the
// change before it: the log never misses a value the door may have stored.
TEST(RestoreE2E, TheSetLineGoesOutBeforeTheValue) {
  const std::string dir = e2e::tempdir("restore-order");
  SmallDisk disk(dir + "/disk");
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string hostdir = dir + "/host";
  // LASTCOMB.BBS on the small disk, empty: the first value stored needs a
  // block that the full disk does not have.
  writehost(hostdir, [&](hostwriter::Host& host) {
    host.lastCombPath = disk.dir + "/";
    host.lastCombCallers = 0;
  });
  const std::string logfile = dir + "/door.log";
  const std::string exe = logdoor(dir + "/door", logfile);
  disk.fill();
  Node door(exe, hostdir, 1);
  ASSERT_TRUE(toprompt(door));
  door.type("2-3@0");
  EXPECT_EQ(door.run.wait(), 1) << door.run.out();
  const std::vector<std::string> lines = readlines(logfile);
  ASSERT_EQ(lines.size(), 3u) << door.run.out();
  EXPECT_TRUE(has(lines[1], " set area=2 old=0 new=26 pos=" + std::to_string(valueat(1, 2)) + " ")) << lines[1];
  EXPECT_TRUE(has(lines[2], " end reason=fatal message=\"Fatal Error  writeing file ")) << lines[2];
  EXPECT_TRUE(has(lines[2], "No space left on device")) << lines[2];
}

// A host whose directory's name holds 0x9B, which a terminal takes as the
// start of a sequence: the door's log writes it escaped, and the undo reads
// the line back to that same file.
TEST(RestoreE2E, TheLogEscapesBytes80To9F) {
  const std::string dir = fs::canonical(e2e::tempdir("restore-c1")).string();
  const std::string hostdir = dir + "/host\x9b[5m";
  const std::string lastcomb = writehost(hostdir);
  const std::vector<uint8_t> original = hostwriter::readfile(lastcomb);
  const std::string logfile = dir + "/door.log";
  ASSERT_EQ(session(logdoor(dir + "/door", logfile), hostdir, 1, {"3@0"}), 0);
  std::ifstream in(logfile, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(terminalsafe(log)) << log;
  EXPECT_TRUE(has(log, " lastcomb=\"" + dir + "/host\\x9b[5m/LASTCOMB.BBS\" cmd=\"3@0\"\n")) << log;
  const Outcome o = runrestore(hostdir, {logfile, "--user", "1"});
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(e2e::endswith(o.out, "\n1 restored, 0 left alone.\n")) << o.out;
  EXPECT_EQ(hostwriter::readfile(lastcomb), original);
}

}  // namespace
