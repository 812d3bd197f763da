// KELDRAN.INI: the line reader's results and the configuration phase's
// messages and values, over small files in a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "platform/console/console.h"
#include "doubles/manualclock.h"
#include "platform/os/files.h"
#include "run/runrecords.h"
#include "startup/cfgscan.h"
#include "startup/config.h"
#include "support_lib/doorrun.h"

namespace {

// Writes small KELDRAN.INI files byte for byte, runs the configuration phase or the line reader
// over them, and compares the captured messages and the values left behind. ConfigPhase makes a
// temporary directory and points the program's directory at it, so that the phase finds the file
// there; runphase() returns what was printed and valueof() what was stored. ConfigFailures adds
// file and clock doubles to make opens and reads fail. The values are globals, so the fixture
// restores the defaults before and after a test.
void writefile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The value of a configuration key as the phase left it.
int32_t valueof(const std::string& key) {
  const std::vector<std::pair<const char*, int32_t>> values = {
      {"SysopTextForeColour", SysopTextForeColour},   {"SysopTextBackColour", SysopTextBackColour},
      {"InactivityTimeOut", InactivityTimeOut},       {"InactivityWarning", InactivityWarning},
      {"ChatWindowTop", ChatWindowTop},               {"ChatWindowBottom", ChatWindowBottom},
      {"ChatWindowLeft", ChatWindowLeft},             {"ChatWindowRight", ChatWindowRight},
      {"SysopChatTextColour", SysopChatTextColour},   {"SysopChatBackColour", SysopChatBackColour},
      {"UserChatTextColour", UserChatTextColour},     {"UserChatBackColour", UserChatBackColour},
      {"ChatWindowTextColour", ChatWindowTextColour}, {"ChatWindowBackColour", ChatWindowBackColour},
      {"ChatScrollSize", ChatScrollSize},             {"DirectVideo", plat::console().directvideo()},
      {"StatusLine", StatusLine},
      {"StatusLine", StatusLine},
      {"CallerEditKeys", CallerEditKeys},
  };
  for (const auto& [name, value] : values)
    if (key == name) return value;
  ADD_FAILURE() << "no key " << key;
  return 0;
}

// Replaces every "%F" with the file name.
// %D stands for the directory the file was looked for in.
std::string withname(std::string text, const std::string& name) {
  for (size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, name);
  const std::string dir = name.substr(0, name.rfind('/') + 1);
  for (size_t at; (at = text.find("%D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

// The line after every open failure: the run goes on with the defaults.
const std::string DEFAULTS = "Using the defaults; looked for KELDRAN.INI, in any letter case, in %D";

class ConfigPhase : public ::testing::Test {
protected:
  void SetUp() override {
    dir = e2e::tempdir("config");
    // The closing slash is part of the stored directory, so that directory and file name join to
    // the path inifile() gives.
    placeprogram(dir + "/");
    configdefaults();
  }
  void TearDown() override { configdefaults(); }

  void placeprogram(const std::string& programdir) {
    ProgramDrive[0] = '\0';
    // Strictly less, which leaves room for the terminating zero; copy() does not write one, so it
    // is set by hand below.
    ASSERT_LT(programdir.size(), sizeof ProgramDir);
    programdir.copy(ProgramDir, programdir.size());
    ProgramDir[programdir.size()] = '\0';
  }

  std::string inifile() const { return dir + "/KELDRAN.INI"; }

  std::string runphase() {
    testsupport::Capture capture;
    configphase();
    return capture.text();
  }

  std::string dir;
};

struct FileCase {
  const char* label;
  std::string bytes;  // the file; a case without one has none
  // Tells an empty file, which is read without complaint, from a missing one, which brings the
  // open error.
  bool exists;
  std::string messages;  // %F stands for the file name
  std::vector<std::pair<std::string, int32_t>> values;
};

// Ends the output of a phase that got through its file, after the warnings; it is absent when the
// file cannot be opened or read.
const std::string READ = "\nRead config file ...";

TEST_F(ConfigPhase, MessagesAndValuesPerFile) {
  const std::string pad600 = std::string(512, 'x') + "ChatWindowTop = 7";
  const std::string longline = pad600 + std::string(600 - pad600.size(), ' ') + "\n";
  const std::string longvalue = "Bogus = " + std::string(300, 'v') + "\n";
  const std::vector<FileCase> cases = {
      {"no file", "", false, "\nCould not open config file %F : No such file or directory\n" + DEFAULTS,
       {{"ChatWindowTop", 2}, {"InactivityTimeOut", 180}, {"DirectVideo", 1}, {"StatusLine", 0}}},
      {"empty", "", true, READ, {{"ChatWindowTop", 2}}},
      {"comments", "; KELDRAN settings\n\n   \t\n  ; ChatWindowTop = 9\n", true, READ, {{"ChatWindowTop", 2}}},
      {"plain", "ChatWindowTop=5\n", true, READ, {{"ChatWindowTop", 5}}},
      {"blanks and comment", "ChatWindowTop   =   5   ; top row\n", true, READ, {{"ChatWindowTop", 5}}},
      {"tabs", "\tChatWindowTop\t=\t5\t\n", true, READ, {{"ChatWindowTop", 5}}},
      {"wrong case", "chatwindowtop = 5\n", true,
       "\nIllegal config command ignored in %F : 'chatwindowtop = 5'" + READ, {{"ChatWindowTop", 2}}},
      {"missing value", "ChatWindowTop = 9\nChatWindowTop =\nChatWindowLeft = 3\n", true,
       "\nMissing parameter in config command in %F : 'ChatWindowTop ='" + READ,
       {{"ChatWindowTop", 9}, {"ChatWindowLeft", 3}}},
      {"key alone", "ChatWindowTop\n", true, "\nMissing parameter in config command in %F : 'ChatWindowTop ='" + READ,
       {{"ChatWindowTop", 2}}},
      {"no name", "= 5\n", true, "\nMissing config command name in %F : '= 5'" + READ, {}},
      {"no equals", "ChatWindowTop 5\n", true,
       "\nIllegal config command ignored in %F : 'ChatWindowTop 5 = '" + READ, {{"ChatWindowTop", 2}}},
      {"comment in value", "ChatWindowTop = 5;6\n", true, READ, {{"ChatWindowTop", 5}}},
      {"wraps to 16 bits", "InactivityTimeOut = 40000\nInactivityWarning = 90\nChatScrollSize = 70000\n", true,
       READ, {{"InactivityTimeOut", -25536}, {"InactivityWarning", 90}, {"ChatScrollSize", 4464}}},
      {"direct video 2", "DirectVideo = 2\n", true, READ, {{"DirectVideo", 0}}},
      {"status line", "StatusLine = 1\n", true, READ, {{"StatusLine", 1}}},
      {"caller edit keys", "CallerEditKeys = 1\n", true, READ, {{"CallerEditKeys", 1}, {"StatusLine", 0}}},
      {"caller edit keys by default", "StatusLine = 1\n", true, READ, {{"CallerEditKeys", 0}}},
      {"direct video 3", "DirectVideo = 0\nDirectVideo = 3\n", true, READ, {{"DirectVideo", 1}}},
      {"last line without LF", "ChatWindowTop = 5\nChatWindowBottom = 9", true, READ,
       {{"ChatWindowTop", 5}, {"ChatWindowBottom", 20}}},
      {"600-character line", longline + "ChatWindowLeft = 6\n", true, READ,
       {{"ChatWindowTop", 7}, {"ChatWindowLeft", 6}}},
      {"long echo is cut", longvalue, true,
       "\nIllegal config command ignored in %F : '" + longvalue.substr(0, 127) + "'" + READ, {}},
      {"long value", "ChatWindowRight = 7" + std::string(300, '0') + "\n", true, READ, {{"ChatWindowRight", 0}}},
      {"exit info path", "ExitInfoPath = C:\\ANY\\PATH\\\n", true, READ, {{"ChatWindowTop", 2}}},
      {"same key twice", "ChatScrollSize = 10\nChatScrollSize = 30\n", true, READ, {{"ChatScrollSize", 30}}},
      {"CRLF lines", "ChatWindowTop = 6\r\nChatWindowLeft = 8\r\n", true, READ,
       {{"ChatWindowTop", 6}, {"ChatWindowLeft", 8}}},
      {"Ctrl-Z ends the data", "ChatWindowTop = 6\n\x1A" "ChatWindowLeft = 8\n", true, READ,
       {{"ChatWindowTop", 6}, {"ChatWindowLeft", 5}}},
      {"messages in file order", "= 1\nFoo = 2\nChatWindowTop =\n", true,
       "\nMissing config command name in %F : '= 1'\nIllegal config command ignored in %F : 'Foo = 2'"
       "\nMissing parameter in config command in %F : 'ChatWindowTop ='" + READ,
       {}},
      {"every key",
       "ExitInfoPath = X\nSysopTextForeColour = 101\nSysopTextBackColour = 102\nInactivityTimeOut = 103\n"
       "InactivityWarning = 104\nChatWindowTop = 105\nChatWindowBottom = 106\nChatWindowLeft = 107\n"
       "ChatWindowRight = 108\nSysopChatTextColour = 109\nSysopChatBackColour = 110\n"
       "UserChatTextColour = 111\nUserChatBackColour = 112\nChatWindowTextColour = 113\n"
       "ChatWindowBackColour = 114\nChatScrollSize = 115\nDirectVideo = 116\n",
       true, READ,
       {{"SysopTextForeColour", 101}, {"SysopTextBackColour", 102}, {"InactivityTimeOut", 103},
        {"InactivityWarning", 104}, {"ChatWindowTop", 105}, {"ChatWindowBottom", 106},
        {"ChatWindowLeft", 107}, {"ChatWindowRight", 108}, {"SysopChatTextColour", 109},
        {"SysopChatBackColour", 110}, {"UserChatTextColour", 111}, {"UserChatBackColour", 112},
        {"ChatWindowTextColour", 113}, {"ChatWindowBackColour", 114}, {"ChatScrollSize", 115},
        {"DirectVideo", 0}}},
  };
  for (const FileCase& c : cases) {
    configdefaults();
    ::unlink(inifile().c_str());
    if (c.exists) writefile(inifile(), c.bytes);
    EXPECT_EQ(runphase(), withname(c.messages, inifile())) << c.label;
    for (const auto& [key, value] : c.values) EXPECT_EQ(valueof(key), value) << c.label << ": " << key;
  }
}

TEST_F(ConfigPhase, FileNameIsMatchedWithoutRegardToCase) {
  // The directory holds the lower-case name alone, so on a case-sensitive file system an exact
  // match on KELDRAN.INI would find nothing.
  writefile(dir + "/keldran.ini", "ChatWindowTop = 4\n");
  EXPECT_EQ(runphase(), READ);
  EXPECT_EQ(ChatWindowTop, 4);
}

TEST_F(ConfigPhase, ProgramWithoutDirectoryReadsTheCurrentDirectory) {
  writefile(inifile(), "ChatWindowTop = 3\n");
  // With drive and directory both empty the file name has no path in front, so it resolves against
  // the current directory.
  placeprogram("");
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  // The result is checked after the return to the old directory, so a failed check cannot leave
  // later tests in the wrong one.
  const std::string messages = runphase();
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_EQ(messages, READ);
  EXPECT_EQ(ChatWindowTop, 3);
}

// The sample installed with the door: every key is there, set or shown
// commented out, and as it stands or with every setting taken in, it is
// read without a message and leaves every value at its default but
// CallerEditKeys, which it turns on.
TEST_F(ConfigPhase, TheSampleFileStatesEveryKeyAtItsDefault) {
  std::ifstream in(KELDRAN_DOC "/KELDRAN.INI.sample", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string taken = std::regex_replace(sample, std::regex("^; (\\w+ = )", std::regex::multiline), "$1");
  for (const char* const* key = ConfigKeys; *key; ++key)
    EXPECT_NE(taken.find(std::string("\n") + *key + " = "), std::string::npos) << *key;
  // Every key stores a number but the two texts, ExitInfoPath and LogFile.
  const auto numeric = [](const char* key) {
    return std::string(key) != "ExitInfoPath" && std::string(key) != "LogFile";
  };
  std::vector<int32_t> defaults;
  for (const char* const* key = ConfigKeys; *key; ++key)
    if (numeric(*key)) defaults.push_back(std::string(*key) == "CallerEditKeys" ? 1 : valueof(*key));
  for (const std::string& file : {sample, taken}) {
    configdefaults();
    writefile(inifile(), file);
    EXPECT_EQ(runphase(), READ);
    std::vector<int32_t> values;
    for (const char* const* key = ConfigKeys; *key; ++key)
      if (numeric(*key)) values.push_back(valueof(*key));
    EXPECT_EQ(values, defaults);
  }
}

// The line reader itself: the pending key and the dropped pieces.
TEST_F(ConfigPhase, ReaderResultsInOrder) {
  using Results = std::vector<std::pair<int16_t, std::string>>;
  struct Case {
    std::string bytes;
    // 0 wants the exact spelling and 1 accepts another case; with 2 even ChatWindowTop as written
    // is refused.
    int ignorecase;
    Results expected;
  };
  // 5 and 7 are the results for ChatWindowTop and ChatWindowLeft. A key without a value is
  // reported twice, first as CF_NOVALUE with the echo, then as the key with an empty value. Of 600
  // y's the first 512 are skipped and 88 remain, while 511 with their LF still make one piece.
  // Carriage returns do not count towards a piece, or 1100 of them would bring a CF_SKIPPED.
  const std::vector<Case> cases = {
      {"ChatWindowTop =\nChatWindowLeft = 3\n", 0,
       {{CF_NOVALUE, "ChatWindowTop ="}, {5, ""}, {7, "3"}, {CF_END, ""}}},
      {"chatwindowtop = 5\n", 1, {{5, "5"}, {CF_END, ""}}},
      {"ChatWindowTop = 5\n", 2, {{CF_ILLEGAL, "ChatWindowTop = 5"}, {CF_END, ""}}},
      {"ChatWindowTop = 5\nTail", 0, {{5, "5"}, {CF_SKIPPED, ""}, {CF_END, ""}}},
      {std::string(600, 'y') + "\n", 0, {{CF_SKIPPED, ""}, {CF_ILLEGAL, std::string(88, 'y') + " = "}, {CF_END, ""}}},
      {std::string(511, 'y') + "\n", 0, {{CF_ILLEGAL, std::string(127, 'y')}, {CF_END, ""}}},
      {std::string(1100, '\r') + "ChatWindowTop = 5\n", 0, {{5, "5"}, {CF_END, ""}}},
      {"ChatWindowTop = 5 7 \n", 0, {{5, "5 7"}, {CF_END, ""}}},
  };
  const std::string name = inifile();
  for (const Case& c : cases) {
    writefile(name, c.bytes);
    Results got;
    char value[CF_VALUE_SIZE];
    // The reader keeps its place in the file between calls, so it is called until it reports the
    // end or an error. The bound turns a reader that does not end into a failed comparison instead
    // of a hang.
    for (int guard = 0; guard < 20; ++guard) {
      const int16_t r = cfgscan(ConfigKeys, name.c_str(), value, c.ignorecase);
      got.emplace_back(r, value);
      if (r == CF_END || r == CF_READERR || r == CF_OPENERR) break;
    }
    EXPECT_EQ(got, c.expected) << c.bytes.substr(0, 40);
  }
}

class ConfigFailures : public ConfigPhase {
protected:
  void SetUp() override {
    // The base fixture comes first, so the directory and the defaults are ready before the doubles
    // go in.
    ConfigPhase::SetUp();
    guard.files(files).clock(clock);  // the clock: the pauses between open attempts
  }
  testsupport::FaultyFiles files;
  testsupport::ManualClock clock;
  // Last of the members, so that it goes before the doubles it was given.
  testsupport::DoubleGuard guard;
};

TEST_F(ConfigFailures, SharingConflictIsRetriedUpToTwentyAttempts) {
  writefile(inifile(), "ChatWindowTop = 8\n");
  // Nineteen conflicts leave the twentieth attempt, the last one allowed, to succeed.
  files.failnext(testsupport::FileOp::open, 19, plat::DOSERR_ACCESS);
  EXPECT_EQ(runphase(), READ);
  EXPECT_EQ(files.count(testsupport::FileOp::open), 20u);
  EXPECT_EQ(ChatWindowTop, 8);
}

TEST_F(ConfigFailures, TwentyConflictsEndTheProgram) {
  writefile(inifile(), "ChatWindowTop = 8\n");
  files.failnext(testsupport::FileOp::open, 20, plat::DOSERR_ACCESS);
  // Stands outside the try block, so that the text printed before the exception can still be read
  // after it.
  testsupport::Capture capture;
  try {
    configphase();
    ADD_FAILURE() << "no exit";
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(capture.text(), "\n\aFatal Error  possible system deadlock on file  " + inifile() + "\n");
  EXPECT_EQ(files.count(testsupport::FileOp::open), 20u);
  EXPECT_EQ(ChatWindowTop, 2);
}

TEST_F(ConfigFailures, OtherOpenFailureIsNotRetried) {
  writefile(inifile(), "ChatWindowTop = 8\n");
  for (int error : {plat::DOSERR_SYSTEM + EISDIR, plat::DOSERR_DEADLOCK}) {
    files.clearcalls();
    files.failnext(testsupport::FileOp::open, 1, error);
    EXPECT_EQ(runphase(), std::string("\nCould not open config file ") + inifile() + " : " + plat::errtext(error) +
                              withname(DEFAULTS, inifile()));
    EXPECT_EQ(files.count(testsupport::FileOp::open), 1u);
    EXPECT_EQ(ChatWindowTop, 2);
  }
}

TEST_F(ConfigFailures, ReadErrorEndsThePhase) {
  writefile(inifile(), "ChatWindowTop = 8\n");
  files.failnext(testsupport::FileOp::read, 1, plat::DOSERR_SYSTEM + EIO);
  EXPECT_EQ(runphase(), "\nError occurred while reading " + inifile() + " : Input/output error\n");
  EXPECT_EQ(ChatWindowTop, 2);
  // The file is closed although the phase stops at the error.
  EXPECT_EQ(files.count(testsupport::FileOp::close), 1u);
}

TEST_F(ConfigFailures, ReadErrorAfterALineClosesTheFile) {
  // More than one buffer's worth, so the second line needs a second read.
  writefile(inifile(), "ChatWindowTop = 8\n" + std::string(600, ';') + "\nChatWindowLeft = 9\n");
  const std::string name = inifile();
  char value[CF_VALUE_SIZE];
  EXPECT_EQ(cfgscan(ConfigKeys, name.c_str(), value, 0), 5);
  EXPECT_STREQ(value, "8");
  // Set after the first result, when the first buffer is already in, so the failure meets the read
  // that fetches the next one.
  files.failnext(testsupport::FileOp::read, 1, plat::DOSERR_SYSTEM + EIO);
  int16_t r;
  // The 600 semicolons are longer than one line piece, so skipped pieces may be reported before
  // the error.
  while ((r = cfgscan(ConfigKeys, name.c_str(), value, 0)) == CF_SKIPPED) {
  }
  EXPECT_EQ(r, CF_READERR);
  EXPECT_EQ(cfgerror(), plat::DOSERR_SYSTEM + EIO);
  // The reader has to close the file itself, since its caller is given no handle to do so.
  EXPECT_EQ(files.count(testsupport::FileOp::close), 1u);
}

}  // namespace
