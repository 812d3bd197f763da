#include "platform/os/paths.h"

#include "platform/os/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\BBS\\CONFIG.1", "C:", "\\BBS\\", "CONFIG", ".1"},
      {"c:KELDRAN.EXE", "c:", "", "KELDRAN", ".EXE"},
      {"/srv/bbs/keldran", "", "/srv/bbs/", "keldran", ""},
      {"D:\\A.B\\FILE", "D:", "\\A.B\\", "FILE", ""},
      {"mixed\\dir/name.tar.gz", "", "mixed\\dir/", "name.tar", ".gz"},
      {"C:\\BBS\\", "C:", "\\BBS\\", "", ""},
      {"C:", "C:", "", "", ""},  // the drive alone
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const plat::PathParts p = plat::splitpath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

TEST(MakePath, JoinsWhatSplitPathGives) {
  EXPECT_EQ(plat::makepath("C:", "\\BBS\\", "KELDRAN", ".INI"), "C:\\BBS\\KELDRAN.INI");
  EXPECT_EQ(plat::makepath("", "/srv/bbs/", "KELDRAN", ".INI"), "/srv/bbs/KELDRAN.INI");
  EXPECT_EQ(plat::makepath("", "", "CONFIG", ".HBX"), "CONFIG.HBX");
  // Parts may come without their punctuation: the colon, the closing backslash and the dot are
  // each filled in.
  EXPECT_EQ(plat::makepath("C", "\\BBS", "CONFIG", "1"), "C:\\BBS\\CONFIG.1");
}

class HostPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char tmpl[] = "/tmp/keldran-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directory(root + "/Area1");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before any
    // look-up asks for the size.
    std::ofstream(root + "/Config.1") << "abc";
    std::ofstream(root + "/Area1/MSGH001.BBS") << "12345";
    ::setenv("KELDRAN_DRIVE_C", (root + "/").c_str(), 1);
    ::unsetenv("KELDRAN_DRIVE_Q");
  }
  void TearDown() override {
    ::unsetenv("KELDRAN_DRIVE_C");
    fs::remove_all(root);
  }
  std::string root;
};

TEST_F(HostPathTest, NamesTakeTheirRealCase) {
  EXPECT_EQ(plat::hostpath(root + "/CONFIG.1"), root + "/Config.1");
  EXPECT_EQ(plat::hostpath(root + "\\area1\\msgh001.bbs"), root + "/Area1/MSGH001.BBS");
  // Missing names stay as written; those after them too.
  EXPECT_EQ(plat::hostpath(root + "/AREA1/Missing.Bbs"), root + "/Area1/Missing.Bbs");
  // Config.1 exists in the root, but below a missing directory there is nothing to match against,
  // so the lower case stays.
  EXPECT_EQ(plat::hostpath(root + "/nodir/config.1"), root + "/nodir/config.1");
}

// Needs a file system that tells case apart: here both spellings exist side by side.
TEST_F(HostPathTest, ExactNameWinsOverOtherCase) {
  std::ofstream(root + "/CONFIG.1") << "x";
  EXPECT_EQ(plat::hostpath(root + "/CONFIG.1"), root + "/CONFIG.1");
  EXPECT_EQ(plat::hostpath(root + "/Config.1"), root + "/Config.1");
}

TEST_F(HostPathTest, DriveLettersAreMapped) {
  EXPECT_EQ(plat::hostpath("C:\\AREA1\\MSGH001.BBS"), root + "/Area1/MSGH001.BBS");
  EXPECT_EQ(plat::hostpath("c:\\\\area1//msgh001.bbs"), root + "/Area1/MSGH001.BBS");
  EXPECT_EQ(plat::hostpath("C:CONFIG.1"), root + "/Config.1");
  // The variable's value ends in a slash, yet the result does not.
  EXPECT_EQ(plat::hostpath("C:\\"), root);
  EXPECT_EQ(plat::hostpath("Q:\\CONFIG.1"), "");
}

TEST_F(HostPathTest, FindFileSeesOnlyRegularFiles) {
  // Starts at a value no file here has, so the 5 below can only come from the look-up.
  uint64_t size = 99;
  EXPECT_TRUE(plat::findfile("C:\\area1\\msgh001.bbs", &size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(plat::findfile("C:\\AREA1", &size));
  EXPECT_FALSE(plat::findfile(root, &size));
  EXPECT_FALSE(plat::findfile("C:\\AREA1\\MSGH002.BBS", &size));
  EXPECT_FALSE(plat::findfile("Q:\\CONFIG.1", &size));
  EXPECT_TRUE(plat::findfile(root + "/config.1", &size));
  EXPECT_EQ(size, 3u);
}

TEST_F(HostPathTest, KeptListingsMissOnlyNamesMadeInAnotherSpelling) {
  uint64_t size = 0;
  plat::keeplistings();
  // This miss is what gets Area1 listed and kept, before the files below are made.
  EXPECT_FALSE(plat::findfile("C:\\AREA1\\MSGH002.BBS", &size));
  std::ofstream(root + "/Area1/msgh002.bbs") << "xy";
  std::ofstream(root + "/Area1/MSGH003.BBS") << "xyz";
  std::ofstream(root + "/Area1/MSGH001.BBS", std::ios::app) << "67";
  // Listed before the file was made, in another spelling: not yet seen.
  EXPECT_FALSE(plat::findfile("C:\\AREA1\\MSGH002.BBS", &size));
  // The path as it is spelled is always asked first.
  EXPECT_TRUE(plat::findfile("C:\\Area1\\MSGH003.BBS", &size));
  EXPECT_EQ(size, 3u);
  // Sizes, and whether a listed file is still there, always come fresh.
  EXPECT_TRUE(plat::findfile("C:\\AREA1\\msgh001.bbs", &size));
  // Five bytes from the fixture and the two appended since the listing.
  EXPECT_EQ(size, 7u);
  fs::remove(root + "/Area1/MSGH001.BBS");
  EXPECT_FALSE(plat::findfile("C:\\AREA1\\msgh001.bbs", &size));
  plat::droplistings();
  EXPECT_TRUE(plat::findfile("C:\\AREA1\\MSGH002.BBS", &size));
  EXPECT_EQ(size, 2u);
  // Without kept listings every miss reads its directory afresh.
  std::ofstream(root + "/Area1/Msgh004.Bbs") << "w";
  EXPECT_TRUE(plat::findfile("C:\\AREA1\\MSGH004.BBS", &size));
  EXPECT_EQ(size, 1u);
}

TEST_F(HostPathTest, KeptListingsFindWhatFreshOnesFind) {
  fs::create_directory(root + "/Area1/Sub");
  std::ofstream(root + "/Area1/Sub/Deep.txt") << "dd";
  // The two contents differ in length, 5 and 2 bytes, so the size also tells which file was found.
  std::ofstream(root + "/Area1/CASE") << "upper";
  std::ofstream(root + "/Area1/case") << "lo";
  // The order matters: entries 4 and 5, the case and CASE pair, are checked by index below.
  const char* const paths[] = {
      "C:\\area1\\sub\\deep.TXT", "C:\\AREA1\\SUB",   "C:\\nodir\\MSGH001.BBS", "C:\\AREA1\\MSGH001.BBS",
      "C:\\area1\\case",          "C:\\area1\\CASE",  "C:\\AREA1\\NONE.BBS",    "C:\\Config.1\\x",
  };
  struct Seen {
    bool found = false;
    uint64_t size = 0;
    std::string real;
  };
  auto look = [](const char* path) {
    Seen seen;
    seen.found = plat::findfile(path, &seen.size);
    seen.real = plat::hostpath(path);
    return seen;
  };
  std::vector<Seen> fresh;
  for (const char* path : paths) fresh.push_back(look(path));
  // The exact name wins in a directory found in another case.
  EXPECT_EQ(fresh[4].real, root + "/Area1/case");
  EXPECT_EQ(fresh[5].real, root + "/Area1/CASE");
  // Must come after the fresh results are gathered, or kept listings would be compared with
  // themselves.
  plat::keeplistings();
  for (int round = 0; round < 2; ++round) {  // the second finds every listing kept
    for (size_t i = 0; i < std::size(paths); ++i) {
      const Seen kept = look(paths[i]);
      EXPECT_EQ(kept.found, fresh[i].found) << paths[i];
      EXPECT_EQ(kept.size, fresh[i].size) << paths[i];
      EXPECT_EQ(kept.real, fresh[i].real) << paths[i];
    }
  }
  plat::droplistings();
}

}  // namespace
