// The warning at start-up when LASTCOMB.BBS lies on a mount whose locks
// stay on this machine: the whole door in-process on a written host, the
// mount table the test's own, the console's messages and the log's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/doubleguard.h"
#include "doubles/tablemounts.h"
#include "e2e/hard_inprocess.h"
#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

const std::string BANNER = "KELDRAN v1.01\n";
const std::string READCONFIG = "\nRead config file ...";

std::vector<std::string> events(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    // time node= user= pid=, then the event and its fields
    size_t at = 0;
    for (int i = 0; i < 4 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
    out.push_back(at == std::string::npos ? line : line.substr(at + 1));
  }
  return out;
}

class LockWarning : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::canonical(e2e::tempdir("lockwarning")).string();
    hostwriter::Host host;
    host.maxMsgAreas = 16;
    host.areas.resize(1);
    host.areas[0].name = "General";
    host.portNumber = 1;
    host.attributes = 0;
    ASSERT_TRUE(hostwriter::write(host, dir));
    std::ofstream(dir + "/KELDRAN.INI") << "LogFile = " << dir << "/door.log\n";
    mounts.dev = "0:52";
    guard.mounts(mounts);
  }

  // The host directory as a mount of the type and options given.
  void mountedas(const std::string& type, const std::string& options) {
    mounts.mountinfo = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                       "40 21 0:52 / " + dir + " rw,relatime shared:20 - " + type + " fs:/srv/bbs " + options + "\n";
  }

  hard::Outcome run(std::vector<std::string> switches = {}) {
    hard::Session s;
    s.dir = dir;
    s.typed = "\r\r";
    s.switches = std::move(switches);
    return s.run(nullptr);
  }

  std::string dir;
  testsupport::TableMounts mounts;
  testsupport::DoubleGuard guard;
};

TEST_F(LockWarning, OneLineAfterTheStartUpMessagesWhereLocksStayOnTheClient) {
  struct Case {
    const char* type;
    const char* options;
    const char* local;  // the option named, nullptr: no warning
  } const cases[] = {
      {"nfs", "rw,vers=3,hard,nolock,proto=tcp,local_lock=all,addr=10.0.0.1", "nolock"},
      {"nfs", "rw,vers=3,hard,proto=tcp,local_lock=posix,addr=10.0.0.1", "local_lock=posix"},
      {"cifs", "rw,vers=3.1.1,soft,nobrl,actimeo=1", "nobrl"},
      {"nfs", "rw,vers=3,hard,proto=tcp,local_lock=none,addr=10.0.0.1", nullptr},
      {"nfs4", "rw,vers=4.2,hard,proto=tcp,local_lock=none,addr=10.0.0.1", nullptr},
      {"cifs", "rw,vers=3.1.1,soft,actimeo=1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.options);
    fs::remove(dir + "/door.log");
    mountedas(c.type, c.options);
    const hard::Outcome out = run();
    EXPECT_EQ(out.code, 0) << out.messages;
    const std::vector<std::string> log = events(dir + "/door.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().substr(0, 13), "start port=1 ");
    if (c.local == nullptr) {
      EXPECT_EQ(out.messages, BANNER + READCONFIG + "\n");
      EXPECT_EQ(log.size(), 2u);
      continue;
    }
    const std::string warning = "Locks on LASTCOMB.BBS stay on this machine (" + dir + ": " + c.type + ", " +
                                c.local + "): nodes on other machines are not excluded";
    EXPECT_EQ(out.messages, BANNER + READCONFIG + "\n" + warning + "\n");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "warning message=\"" + warning + "\"");
    EXPECT_EQ(mounts.asked, std::vector<std::string>{dir + "/LASTCOMB.BBS"});
    mounts.asked.clear();
  }
}

// The warning comes after the others of start-up: the switches' and the
// configuration file's.
TEST_F(LockWarning, ComesAfterTheOtherWarnings) {
  mountedas("nfs", "rw,vers=3,nolock,local_lock=all");
  fs::remove(dir + "/KELDRAN.INI");
  const hard::Outcome out = run({"/BOGUS"});
  EXPECT_EQ(out.code, 0) << out.messages;
  const std::string warning = "\nLocks on LASTCOMB.BBS stay on this machine (" + dir +
                              ": nfs, nolock): nodes on other machines are not excluded";
  EXPECT_EQ(out.messages, BANNER + "\n\aIllegal command line switch ignored '/BOGUS'" +
                              "\nCould not open config file " + dir +
                              "/KELDRAN.INI : No such file or directory" +
                              "\nUsing the defaults; looked for KELDRAN.INI, in any letter case, in " + dir + "/" +
                              warning + "\n");
}

// With /NOLOCK the door takes no locks: nothing to warn of.
TEST_F(LockWarning, NoneWithoutLocks) {
  mountedas("nfs", "rw,vers=3,nolock,local_lock=all");
  const hard::Outcome out = run({"/NOLOCK"});
  EXPECT_EQ(out.code, 0) << out.messages;
  EXPECT_EQ(out.messages, BANNER + READCONFIG + "\n");
  EXPECT_TRUE(mounts.asked.empty());
}

}  // namespace
