// --help, -h and --version through the real door, without a host; and the
// door's own /HELP screen, which must name exactly the switches it takes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "startup/swscan.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;

// The door with no host at all: HBX and TASK unset, started in an empty
// directory.
struct Bare {
  DoorRun run;
  explicit Bare(std::vector<std::string> args) {
    run.cwd = e2e::tempdir("help");
    run.env["HBX"] = "";
    run.env["TASK"] = "";
    run.args = std::move(args);
  }
  int finish() {
    run.start();
    return run.wait(5000);
  }
};

TEST(HelpE2E, LinuxHelpNeedsNoHostAndNamesWhatASysopSets) {
  Bare help({"--help"});
  ASSERT_EQ(help.finish(), 0) << help.run.err();
  const std::string text = help.run.out();
  EXPECT_EQ(help.run.err(), "");
  EXPECT_EQ(text.find("KELDRAN v"), std::string::npos) << "no banner: " << text;
  EXPECT_EQ(text.find("Cannot find HBX"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Usage: keldran [switches]\n", 0), 0u) << text;
  for (const char* needed :
       {"HBX", "TASK", "KELDRAN_DRIVE_<L>", "KELDRAN_COM<n>", "KELDRAN_CHARSET", "fd:<k>", "stdio",
        "telnet:", "/M=<area>", "/G=<letter>, /G", "/RESCAN, /R", "/CHANGEAREA, /CA", "/NOLOCK",
        "/NODE=<n>, /N=<n>", "/HELP, /?", "KELDRAN.INI", "LogFile", "Exit codes: 0", "\n1 after a fatal"})
    EXPECT_NE(text.find(needed), std::string::npos) << needed;
  EXPECT_EQ(text.find("/LOCAL"), std::string::npos);
  // Fits the terminal it is read on.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

  // -h is the same, and either wins wherever it stands among switches.
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"/M=3", "/X", "--help"}}) {
    Bare again(args);
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(again.run.out(), text) << args[0];
  }
}

TEST(HelpE2E, VersionIsTheOneTheBannerShows) {
  Bare version({"--version"});
  ASSERT_EQ(version.finish(), 0);
  EXPECT_EQ(version.run.out(), "keldran " KELDRAN_VERSION "\n");
  EXPECT_EQ(version.run.err(), "");

  // Without --version the same door starts as a door: banner, then the
  // missing host.
  Bare door({"-H"});
  EXPECT_EQ(door.finish(), 1);
  EXPECT_EQ(door.run.out(), "KELDRAN v" KELDRAN_VERSION "\n\n\aCannot find HBX= environment variable\n");
}

// The switches a /HELP line names: "/G=,/G   ... text" gives /G= and /G.
std::set<std::string> switchesnamed(const std::string& screen) {
  std::set<std::string> names;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '/') continue;
    const std::string field = line.substr(0, line.find(' '));
    std::istringstream parts(field);
    for (std::string name; std::getline(parts, name, ',');) names.insert(name);
  }
  return names;
}

hostwriter::Host smallhost() {
  hostwriter::Host host = e2e::testhost({e2e::area("General", 2)}, 0);
  host.maxMsgAreas = 16;
  return host;
}

TEST(HelpE2E, HelpScreenNamesExactlyTheSwitchesTheDoorTakes) {
  const std::string hostdir = e2e::tempdir("help-host");
  ASSERT_TRUE(hostwriter::write(smallhost(), hostdir));
  DoorRun help;
  help.hostdir = hostdir;
  help.args = {"/HELP"};
  help.start();
  ASSERT_EQ(help.wait(5000), 0);
  const std::string screen = help.out();
  std::set<std::string> accepted;
  for (size_t i = 0; SwitchNames[i] != nullptr; ++i) accepted.insert(std::string("/") + SwitchNames[i]);
  EXPECT_EQ(switchesnamed(screen), accepted) << screen;

  // Every switch the screen names, given at once, draws no warning: the
  // door goes on to its session.
  DoorRun all;
  all.hostdir = hostdir;
  all.line = e2e::Line::Socket;
  for (const std::string& name : switchesnamed(screen)) {
    if (name == "/HELP" || name == "/?") continue;
    const bool value = name.back() == '=';
    all.args.push_back(name + (value ? (name == "/G=" ? "A" : "1") : ""));
  }
  all.start();
  ASSERT_TRUE(all.waitcaller("End of List", 5000)) << all.out();
  all.sendcaller("\r");
  ASSERT_TRUE(all.waitcaller("Enter area-number@msg-count [? = List] : ", 5000)) << all.caller();
  all.sendcaller("\r");
  EXPECT_EQ(all.wait(5000), 0) << all.out();
  EXPECT_EQ(all.out().find('\a'), std::string::npos) << all.out();
}

}  // namespace
