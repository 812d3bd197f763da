// The command line through the real door: warnings, the help screen and
// its exit code, and the mode the switches give the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/helpscreen.h"

namespace {

namespace fs = std::filesystem;

const std::string& HELP = testsupport::HELP_SCREEN;
// Stops at the opening quote, so each expectation appends the switch and the closing quote:
// BADSWITCH + "/H'" gives the whole warning for /H.
const std::string BADSWITCH = "\n\aIllegal command line switch ignored '";

using e2e::endswith;

// A host, and the door copied into a directory of its own (no KELDRAN.INI).
struct Door {
  std::string hostdir = e2e::tempdir("switches-host");
  std::string doordir = e2e::tempdir("switches-door");
  hostwriter::Host host;
  e2e::DoorRun run;

  // Only fills in fields. Nothing reaches the disk but the door's copy until start(), so a test
  // can still change the port, environment or line type in between.
  explicit Door(std::vector<std::string> args) {
    host.maxMsgAreas = 16;
    host.areas.resize(1);
    host.areas[0].name = "General";
    host.areas[0].messages = 2;
    host.attributes = 0;
    host.portNumber = 1;
    run.exe = e2e::copydoor(doordir);
    run.hostdir = hostdir;
    run.args = std::move(args);
  }
  void start() {
    // The host files must exist before the door runs; a failed write returns here and the door is
    // not launched.
    ASSERT_TRUE(hostwriter::write(host, hostdir));
    run.start();
  }
};

TEST(SwitchesE2E, HelpEndsWithCodeZeroBeforeLaterArguments) {
  Door door({"/RESCAN=3", "FOO", "-?", "/X"});
  door.start();
  EXPECT_EQ(door.run.wait(5000), 0);
  const std::string out = door.run.out();
  EXPECT_TRUE(endswith(out, "\n\aExtra parameters ignored in switch '/RESCAN=3'"
                            "\n\aIllegal command line argument ignored 'FOO'" + HELP + "\n"))
      << out;
  EXPECT_EQ(out.find("/X'"), std::string::npos) << out;
  EXPECT_EQ(out.find("config"), std::string::npos) << out;
}

TEST(SwitchesE2E, WarningsLetTheRunGoOnToTheConfigurationAndThePort) {
  Door door({"/LOCAL", "/H", "/M=-5", "/N=3"});
  door.host.portNumber = 2;
  door.run.env["KELDRAN_COM2"] = door.doordir + "/no-such-line";
  door.start();
  EXPECT_EQ(door.run.wait(5000), 1);
  const std::string out = door.run.out();
  EXPECT_TRUE(endswith(out, BADSWITCH + "/LOCAL'" + BADSWITCH + "/H'" + BADSWITCH + "-5'" +
                                "\nCould not open config file " + door.doordir +
                                "/KELDRAN.INI : No such file or directory\n" +
                                "Using the defaults; looked for KELDRAN.INI, in any letter case, in " + door.doordir +
                                "/" + "\n\aFossil initialisation error" +
                                "\nKELDRAN_COM2=" + door.doordir + "/no-such-line: No such file or directory\n"))
      << out;
}

TEST(SwitchesE2E, ChangeAreaAndRescanChooseThePrompt) {
  struct Case {
    std::vector<std::string> args;
    std::string prompt;
  };
  // The last two rows give the two modes in opposite orders, and in both the later switch decides
  // the prompt, even when both share one argument.
  const std::vector<Case> cases = {
      {{}, "Enter area-number@msg-count [? = List] : "},
      {{"/CA"}, "Change to another mail area [?=list] : "},
      {{"-ca", "/R"}, "Enter area-number@msg-count [? = List] : "},
      {{"/RESCAN/CHANGEAREA"}, "Change to another mail area [?=list] : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no switches" : c.args[0]);
    Door door(c.args);
    door.run.line = e2e::Line::Socket;
    door.start();
    ASSERT_TRUE(door.run.waitcaller("End of List", 3000)) << door.run.caller();
    // This return leaves the finished list for the prompt; the one sent at the prompt ends the
    // session with code 0.
    door.run.sendcaller("\r");
    ASSERT_TRUE(door.run.waitcaller(c.prompt, 3000)) << door.run.caller();
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(5000), 0) << door.run.out();
  }
}

}  // namespace
