// What the log asks of the platform: an open for appending that makes the
// file and puts every write at its end, whoever else writes there; the
// full path of a host file; and the name of the caller's line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/files.h"
#include "platform/line/line.h"
#include "platform/os/paths.h"
#include "support_lib/doorrun.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppendOpen, MakesTheFileAndWritesAtItsEndWhoeverWroteLast) {
  const std::string log = e2e::tempdir("append") + "/door.log";
  plat::FileServices& f = plat::realfiles();
  const int first = f.open(log.c_str(), plat::ACC_APPEND, plat::SH_DENYNO, plat::PERM_WRITE);
  ASSERT_GE(first, 0) << plat::errtext(f.error());
  const int second = f.open(log.c_str(), plat::ACC_APPEND, plat::SH_DENYNO, plat::PERM_WRITE);
  ASSERT_GE(second, 0);
  EXPECT_EQ(f.write(first, "one\n", 4), 4);
  EXPECT_EQ(f.write(second, "two\n", 4), 4);
  // A position set by seek means nothing to an appending handle.
  EXPECT_EQ(f.seek(first, 0), 0);
  EXPECT_EQ(f.write(first, "three\n", 6), 6);
  f.close(first);
  f.close(second);
  EXPECT_EQ(contents(log), "one\ntwo\nthree\n");
  // The only open that makes a file: the others still refuse a missing one.
  EXPECT_LT(f.open((log + ".x").c_str(), plat::ACC_WRITE, plat::SH_DENYNO, plat::PERM_WRITE), 0);
  EXPECT_FALSE(fs::exists(log + ".x"));
}

TEST(FullPath, IsAbsoluteWhereverTheDoorWasStarted) {
  const std::string dir = fs::canonical(e2e::tempdir("fullpath")).string();
  fs::create_directories(dir + "/bbs");
  std::ofstream(dir + "/bbs/LASTCOMB.BBS") << "x";
  const fs::path was = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(plat::fullpath("bbs/lastcomb.bbs"), dir + "/bbs/LASTCOMB.BBS");
  EXPECT_EQ(plat::fullpath("./bbs/../bbs/LASTCOMB.BBS"), dir + "/bbs/LASTCOMB.BBS");
  EXPECT_EQ(plat::fullpath("bbs/NEW.LOG"), dir + "/bbs/NEW.LOG");
  setenv("KELDRAN_DRIVE_Q", dir.c_str(), 1);
  EXPECT_EQ(plat::fullpath("Q:\\BBS\\LASTCOMB.BBS"), dir + "/bbs/LASTCOMB.BBS");
  unsetenv("KELDRAN_DRIVE_Q");
  EXPECT_EQ(plat::fullpath("Q:\\BBS\\LASTCOMB.BBS"), "");
  fs::current_path(was);
}

TEST(LineName, IsWhatTheVariableSaysElseTheSerialPort) {
  unsetenv("KELDRAN_COM3");
  EXPECT_EQ(plat::linename(2), "/dev/ttyS2");
  setenv("KELDRAN_COM3", "telnet:fd:3", 1);
  EXPECT_EQ(plat::linename(2), "telnet:fd:3");
  unsetenv("KELDRAN_COM3");
}

}  // namespace
