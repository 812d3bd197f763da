// The switch scanner and the switch phase: results, values, flags and the
// exact warnings for the command lines a host may give.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "doubles/capture.h"
#include "hostdata/hostimages.h"
#include "mkhost/hostwriter.h"
#include "platform/os/files.h"
#include "run/runrecords.h"
#include "startup/switches.h"
#include "startup/swscan.h"
#include "support/gfile.h"
#include "support_lib/doorrun.h"
#include "support_lib/helpscreen.h"

namespace {

using Results = std::vector<std::pair<int16_t, std::string>>;

// Every result of one argument, up to and including SW_NEXTARG.
Results scanargument(const std::string& text, int ignorecase = 1) {
  Results results;
  char value[SW_VALUE_SIZE];
  // The scanner keeps its place in the argument between calls, so the same text is passed until
  // SW_NEXTARG. The bound stops the loop if that result does not come.
  for (int guard = 0; guard < 50; ++guard) {
    const int16_t r = swscan(SwitchNames, text.c_str(), value, ignorecase);
    results.emplace_back(r, value);
    if (r == SW_NEXTARG) break;
  }
  return results;
}

// The help switch ends the program in the middle of an argument; the next
// call reports that argument's end and leaves the scanner ready again.
void drainscanner() {
  char value[SW_VALUE_SIZE];
  // A scanner that is already idle ends here too: it reports the empty text as SW_ARGUMENT and
  // then SW_NEXTARG.
  for (int guard = 0; guard < 50; ++guard)
    if (swscan(SwitchNames, "", value, 1) == SW_NEXTARG) return;
}

struct ScanCase {
  const char* text;
  // 0 wants the exact spelling and 1 accepts another case; with 2 even /RESCAN as written is
  // refused.
  int ignorecase;
  Results expected;
};

// A small number stands for a switch, as 6 for /M and 7 for /RESCAN. When a switch that takes no
// parameter is given one, SW_EXTRA comes first and the switch itself follows. A minus opens a new
// switch, so /M=-5 is /M with an empty value and then the unknown switch -5. The blank after /R
// starts a new argument, which is reported even when it is empty.
TEST(Swscan, ResultsOfOneArgument) {
  const std::vector<ScanCase> cases = {
      {"/M=5/RESCAN", 1, {{6, "5"}, {7, ""}, {SW_NEXTARG, ""}}},
      {"/RESCAN=3", 1, {{SW_EXTRA, "/RESCAN=3"}, {7, ""}, {SW_NEXTARG, ""}}},
      {"/G:X", 1, {{SW_EXTRA, "/G:X"}, {5, ""}, {SW_NEXTARG, ""}}},
      {"/G=AB", 1, {{4, "AB"}, {SW_NEXTARG, ""}}},
      {"/M=-5", 1, {{6, ""}, {SW_BADSWITCH, "-5"}, {SW_NEXTARG, ""}}},
      {"/RESCANX", 1, {{SW_BADSWITCH, "/RESCANX"}, {SW_NEXTARG, ""}}},
      {"-ca", 1, {{10, ""}, {SW_NEXTARG, ""}}},
      {"/?", 1, {{1, ""}, {SW_NEXTARG, ""}}},
      {"/R -CA", 1, {{8, ""}, {10, ""}, {SW_NEXTARG, ""}}},
      {"/R ", 1, {{8, ""}, {SW_ARGUMENT, ""}, {SW_NEXTARG, ""}}},
      {"", 1, {{SW_ARGUMENT, ""}, {SW_NEXTARG, ""}}},
      {"/ X", 1, {{SW_BADSWITCH, "/X"}, {SW_NEXTARG, ""}}},
      {"FOO/R", 1, {{SW_ARGUMENT, "FOO"}, {8, ""}, {SW_NEXTARG, ""}}},
      {"/rescan", 0, {{SW_BADSWITCH, "/rescan"}, {SW_NEXTARG, ""}}},
      {"/RESCAN", 0, {{7, ""}, {SW_NEXTARG, ""}}},
      {"/RESCAN", 2, {{SW_BADSWITCH, "/RESCAN"}, {SW_NEXTARG, ""}}},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scanargument(c.text, c.ignorecase), c.expected) << c.text;
}

TEST(Swscan, LongTokensAreCutToTheValueBuffer) {
  const std::string longword(300, 'W');
  EXPECT_EQ(scanargument(longword),
            (Results{{SW_ARGUMENT, std::string(SW_VALUE_SIZE - 1, 'W')}, {SW_NEXTARG, ""}}));
  // The cut counts the switch characters too: 2 and SW_VALUE_SIZE - 3 make SW_VALUE_SIZE - 1, and
  // the zero takes the last place. The rest of the word is passed over, so the /R behind it is
  // still found.
  EXPECT_EQ(scanargument("/X" + longword + "/R"),
            (Results{{SW_BADSWITCH, "/X" + std::string(SW_VALUE_SIZE - 3, 'W')}, {8, ""}, {SW_NEXTARG, ""}}));
  EXPECT_EQ(scanargument("/R=" + longword),
            (Results{{SW_EXTRA, "/R=" + std::string(SW_VALUE_SIZE - 4, 'W')}, {8, ""}, {SW_NEXTARG, ""}}));
}

TEST(Readdecimal, ReadsAndWrapsToSixteenBits) {
  // Blanks, one sign and then digits are read up to the first other character, and the number is
  // kept modulo 65536: 40000 gives -25536, 65537 gives 1 and 123456789012 gives 6676.
  const std::vector<std::pair<const char*, int16_t>> cases = {
      {"5", 5},        {"  +12x", 12}, {"\t-7", -7},       {"", 0},       {"abc", 0},
      {"--5", 0},      {"- 5", 0},     {"40000", -25536}, {"65537", 1}, {"-32768", -32768},
      {"32768", -32768}, {"123456789012", static_cast<int16_t>(123456789012LL % 65536)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(readdecimal(text), expected) << text;
}

class SwitchPhase : public ::testing::Test {
protected:
  // The tests that check these values over a table call this again for each case, as the flags,
  // area and letter of one run would otherwise carry into the next.
  void SetUp() override {
    ModeFlags = 0;
    AreaNumber = 1;
    GroupLetter = '\0';
  }
  void TearDown() override {
    // Many tests open no file, and a test that calls TearDown() itself sees it run once more at
    // its end; the null check and the reset below keep the file from being closed twice.
    if (MessagesFile) gclose(MessagesFile);
    MessagesFile = nullptr;
    wr16(HostConstants, CN_MAXMSGAREAS, 0);
  }

  // Area 12 with or without a name, in group 'K'.
  void openhost(bool namedarea12) {
    hostwriter::Host host;
    host.areas.resize(12);
    for (size_t i = 0; i < host.areas.size(); ++i) host.areas[i].name = "Area " + std::to_string(i + 1);
    // Areas are numbered from 1, so area 12 is element 11. An empty name keeps it from lending its
    // group.
    host.areas[11].name = namedarea12 ? "Twelve" : "";
    host.areas[11].group = 'K';
    const std::string dir = e2e::tempdir("switches");
    ASSERT_TRUE(hostwriter::write(host, dir));
    MessagesFile = gopen((dir + "/MESSAGES.HBX").c_str(), plat::ACC_READ, plat::SH_DENYWR, plat::PERM_READ);
    // The area count comes from the host's constants, which main loads.
    wr16(HostConstants, CN_MAXMSGAREAS, host.maxMsgAreas);
  }

  std::string run(std::vector<std::string> args) {
    // Inserted before the pointers are taken, since an insertion can move the strings.
    args.insert(args.begin(), "/doors/keldran/keldran");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null that a C argv carries; args.size() leaves it out of the count.
    argv.push_back(nullptr);
    testsupport::Capture capture;
    switchphase(static_cast<int>(args.size()), argv.data());
    return capture.text();
  }
};

struct PhaseCase {
  std::vector<std::string> args;
  uint16_t flags;
  int16_t area;
  char group;
  std::string messages;
};

TEST_F(SwitchPhase, FlagsValuesAndWarnings) {
  const std::string illegalswitch = "\n\aIllegal command line switch ignored '";
  const std::string illegalargument = "\n\aIllegal command line argument ignored '";
  const std::string extra = "\n\aExtra parameters ignored in switch '";
  // Without /M and /G the mode is MODE_ALL; when both are given, /G decides the mode and the area
  // number is still kept. /R and -CA replace each other, so the later one counts. /M=-5 leaves
  // area 0, the number read from an empty value. This test opens no messages file, so /G without a
  // letter has no area to take one from.
  const std::vector<PhaseCase> cases = {
      {{}, MODE_ALL, 1, '\0', ""},
      {{"/M=5/RESCAN"}, MODE_AREA | MODE_RESCAN, 5, '\0', ""},
      {{"/M=5", "/RESCAN"}, MODE_AREA | MODE_RESCAN, 5, '\0', ""},
      {{"/rescan"}, MODE_ALL | MODE_RESCAN, 1, '\0', ""},
      {{"/Rescan"}, MODE_ALL | MODE_RESCAN, 1, '\0', ""},
      {{"/RESCANX"}, MODE_ALL, 1, '\0', illegalswitch + "/RESCANX'"},
      {{"/R"}, MODE_ALL | MODE_RESCAN, 1, '\0', ""},
      {{"-CA", "/R"}, MODE_ALL | MODE_RESCAN, 1, '\0', ""},
      {{"/R", "-CA"}, MODE_ALL | MODE_CHANGEAREA, 1, '\0', ""},
      {{"/CHANGEAREA"}, MODE_ALL | MODE_CHANGEAREA, 1, '\0', ""},
      {{"/NOLOCK"}, MODE_ALL | MODE_NOLOCK, 1, '\0', ""},
      {{"/RESCAN=3"}, MODE_ALL | MODE_RESCAN, 1, '\0', extra + "/RESCAN=3'"},
      {{"/G:X"}, MODE_GROUP, 1, '\0', extra + "/G:X'"},
      {{"/G=AB"}, MODE_GROUP, 1, 'A', ""},
      {{"/G="}, MODE_GROUP, 1, '\0', ""},
      {{"/G"}, MODE_GROUP, 1, '\0', ""},
      {{"/M=-5"}, MODE_AREA, 0, '\0', illegalswitch + "-5'"},
      {{"/M=12", "/G=Q"}, MODE_GROUP, 12, 'Q', ""},
      {{"FOO"}, MODE_ALL, 1, '\0', illegalargument + "FOO'"},
      {{"/LOCAL"}, MODE_ALL, 1, '\0', illegalswitch + "/LOCAL'"},
      {{"/L"}, MODE_ALL, 1, '\0', illegalswitch + "/L'"},
      {{"/H"}, MODE_ALL, 1, '\0', illegalswitch + "/H'"},
      {{"/N=3"}, MODE_ALL, 1, '\0', ""},
      {{"/NODE=3"}, MODE_ALL, 1, '\0', ""},
      {{"FOO", "/X", "/G:Z"}, MODE_GROUP, 1, '\0',
       illegalargument + "FOO'" + illegalswitch + "/X'" + extra + "/G:Z'"},
      {{std::string(300, 'A')}, MODE_ALL, 1, '\0', illegalargument + std::string(127, 'A') + "'"},
  };
  for (const PhaseCase& c : cases) {
    SetUp();
    std::string label;
    // Keeps the label of the 300-character argument short.
    for (const std::string& a : c.args) label += a.substr(0, 20) + " ";
    const std::string messages = run(c.args);
    EXPECT_EQ(messages, c.messages) << label;
    EXPECT_EQ(ModeFlags, c.flags) << label;
    EXPECT_EQ(AreaNumber, c.area) << label;
    EXPECT_EQ(GroupLetter, c.group) << label;
  }
}

TEST_F(SwitchPhase, ProgramDriveAndDirectory) {
  // A program path without a directory (started through PATH) takes the
  // directory of the running executable.
  const std::string exedir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  // A bare name gets the executable's directory, but C:KELDRAN.EXE, which has a drive, keeps an
  // empty one. The table borrows the characters of exedir, so that string has to outlive it.
  const std::vector<std::vector<const char*>> cases = {
      {"/doors/keldran/keldran", "", "/doors/keldran/"},
      {"keldran", "", exedir.c_str()},
      {"C:\\DOORS\\KELDRAN.EXE", "C:", "\\DOORS\\"},
      {"C:KELDRAN.EXE", "C:", ""},
  };
  for (const auto& c : cases) {
    // argv wants writable characters, so the literal is copied first.
    std::string arg0 = c[0];
    char* argv[] = {arg0.data(), nullptr};
    switchphase(1, argv);
    EXPECT_STREQ(ProgramDrive, c[1]) << c[0];
    EXPECT_STREQ(ProgramDir, c[2]) << c[0];
  }
}

TEST_F(SwitchPhase, ProgramDirectoryTooLongIsFatal) {
  // The d's alone are as long as ProgramDir, which leaves no room for the slash and the
  // terminating zero.
  std::string arg0 = std::string(sizeof ProgramDir, 'd') + "/keldran";
  char* argv[] = {arg0.data(), nullptr};
  testsupport::Capture capture;
  try {
    switchphase(1, argv);
    ADD_FAILURE() << "no exit";
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(capture.text(), "\n\aFatal Error program path too long\n");
}

TEST_F(SwitchPhase, AreaLendsItsGroupWhenTheLetterIsNoLetter) {
  struct Case {
    bool named;
    std::vector<std::string> args;
    char group;
  };
  // 7 is no letter, so a named area 12 puts its K in place, whichever switch comes first. An area
  // without a name, or 99 beyond the twelve, lends nothing and what /G gave stays.
  const std::vector<Case> cases = {
      {true, {"/M=12", "/G"}, 'K'},
      {true, {"/M=12", "/G=7"}, 'K'},
      {true, {"/G=7", "/M=12"}, 'K'},
      {false, {"/M=12", "/G=7"}, '7'},
      {false, {"/M=12", "/G"}, '\0'},
      {true, {"/M=99", "/G=7"}, '7'},
  };
  for (const Case& c : cases) {
    SetUp();
    openhost(c.named);
    EXPECT_EQ(run(c.args), "");
    EXPECT_EQ(ModeFlags, MODE_GROUP);
    EXPECT_EQ(GroupLetter, c.group) << c.args[0] << " " << c.args[1] << " named " << c.named;
    // Closes this round's messages file before openhost() opens the next.
    TearDown();
  }
}

TEST_F(SwitchPhase, HelpShowsTheScreenAndEndsBeforeLaterArguments) {
  const std::string& help = testsupport::HELP_SCREEN;
  for (const char* helpswitch : {"/HELP", "-?", "/help"}) {
    SetUp();
    std::vector<std::string> args = {"/doors/keldran", "/RESCAN", helpswitch, "/X"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testsupport::Capture capture;
    try {
      switchphase(static_cast<int>(argv.size()), argv.data());
      ADD_FAILURE() << helpswitch << ": no exit";
    } catch (const testsupport::FatalExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    drainscanner();
    EXPECT_EQ(capture.text(), help + "\n") << helpswitch;  // the way out ends its last line
    EXPECT_EQ(ModeFlags, MODE_RESCAN);
  }
}

}  // namespace
