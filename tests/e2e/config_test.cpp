// KELDRAN.INI through the real door: the file beside the program, its
// messages on the console, and a value that reaches the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

// The port's message, with the line naming the device that did not open.
std::string nofossil(const std::string& doordir) {
  return "\n\aFossil initialisation error\nKELDRAN_COM2=" + doordir + "/no-such-line: No such file or directory\n";
}

using e2e::endswith;

// A host whose caller is on port 2, where nothing answers, so the run ends
// right after the configuration phase; the door is a copy in its own
// directory.
struct Door {
  std::string hostdir = e2e::tempdir("config-host");
  std::string doordir = e2e::tempdir("config-door");
  hostwriter::Host host;
  e2e::DoorRun run;

  Door() {
    host.maxMsgAreas = 16;
    host.areas.resize(1);
    host.areas[0].name = "General";
    host.areas[0].messages = 2;
    host.attributes = 0;
    host.portNumber = 2;
    run.exe = e2e::copydoor(doordir);
    run.hostdir = hostdir;
    run.env["KELDRAN_COM2"] = doordir + "/no-such-line";
  }
  void ini(const std::string& name, const std::string& bytes) {
    std::ofstream(doordir + "/" + name, std::ios::binary) << bytes;
  }
  void start() {
    ASSERT_TRUE(hostwriter::write(host, hostdir));
    run.start();
  }
};

TEST(ConfigE2E, MessagesInFileOrderThenThePort) {
  Door door;
  door.ini("keldran.ini",
           "; KELDRAN\r\nchatwindowtop = 5\r\n= 5\r\nChatWindowTop =\r\nChatWindowTop 5\r\nChatWindowTop = 4\r\n");
  door.start();
  EXPECT_EQ(door.run.wait(5000), 1);
  const std::string name = door.doordir + "/KELDRAN.INI";
  const std::string out = door.run.out();
  EXPECT_TRUE(endswith(out, "\nIllegal config command ignored in " + name + " : 'chatwindowtop = 5'" +
                                "\nMissing config command name in " + name + " : '= 5'" +
                                "\nMissing parameter in config command in " + name + " : 'ChatWindowTop ='" +
                                "\nIllegal config command ignored in " + name + " : 'ChatWindowTop 5 = '" +
                                "\nRead config file ..." + nofossil(door.doordir)))
      << out;
}

TEST(ConfigE2E, InactivityTimeOutReachesTheSession) {
  Door door;
  door.host.portNumber = 1;
  door.ini("KELDRAN.INI", "InactivityTimeOut = 1\n");
  door.run.line = e2e::Line::Socket;
  door.run.port = 1;
  door.start();
  ASSERT_TRUE(door.run.waitcaller("End of List", 3000)) << door.run.caller();
  // The caller stays idle: the door lets go after a second or two, well
  // before the 180 seconds of the default.
  EXPECT_EQ(door.run.wait(8000), 0) << door.run.out();
  const std::string out = door.run.out();
  EXPECT_NE(out.find("\nRead config file ..."), std::string::npos) << out;
  EXPECT_EQ(out.find('\a'), std::string::npos) << out;
}

}  // namespace
