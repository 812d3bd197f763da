// cmake --install as a sysop runs it: the door, its two tools, the three
// manual pages and the sample KELDRAN.INI land in their places below the
// prefix, and the installed door, run through a symlink in a directory of
// its own with the sample as its settings, starts on a host the installed
// writer wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support_lib/doorrun.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsEachFileInItsPlaceAndTheInstalledDoorRuns) {
  const std::string prefix = e2e::tempdir("install");
  {
    e2e::DoorRun install;
    install.exe = KELDRAN_CMAKE;
    install.args = {"--install", KELDRAN_BUILD_DIR, "--prefix", prefix};
    install.hostdir = prefix;
    install.start();
    ASSERT_EQ(install.wait(60000), 0) << install.out() << install.err();
  }
  for (const char* file : {"bin/keldran", "bin/keldran-mkhost", "bin/keldran-restore", "share/man/man1/keldran.1",
                           "share/man/man1/keldran-mkhost.1", "share/man/man1/keldran-restore.1",
                           "share/doc/keldran/KELDRAN.INI.sample", "share/doc/keldran/copyright"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
  }

  const std::string host = e2e::tempdir("install-host");
  {
    e2e::DoorRun mkhost;
    mkhost.exe = prefix + "/bin/keldran-mkhost";
    mkhost.args = {host, "--port", "2"};
    mkhost.hostdir = host;
    mkhost.start();
    ASSERT_EQ(mkhost.wait(10000), 0) << mkhost.err();
  }
  const std::string node = e2e::tempdir("install-node");
  fs::create_symlink(prefix + "/bin/keldran", node + "/keldran");
  fs::copy_file(prefix + "/share/doc/keldran/KELDRAN.INI.sample", node + "/KELDRAN.INI");

  // Nothing answers on port 2, so the run ends right after the settings.
  e2e::DoorRun door;
  door.exe = node + "/keldran";
  door.hostdir = host;
  door.env["KELDRAN_COM2"] = node + "/no-such-line";
  door.start();
  EXPECT_EQ(door.wait(5000), 1);
  EXPECT_TRUE(e2e::endswith(door.out(), "KELDRAN v1.01\n\nRead config file ...\n\aFossil initialisation error\n"
                                        "KELDRAN_COM2=" + node + "/no-such-line: No such file or directory\n"))
      << door.out();
}

}  // namespace
