// The in-memory file services the fuzz targets run the door on: they must
// answer as the real services do wherever the door can tell.
#include "doubles/memoryfiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::MemoryFiles;

struct MemoryFilesTest : testing::Test {
  std::string dir;
  std::string path;
  MemoryFiles mf;

  void SetUp() override {
    char name[] = "/tmp/keldran-memoryfiles-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    path = dir + "/LASTCOMB.BBS";
    // On the disk for the name look-up; the bytes that count are in memory.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    mf.image(path) = {1, 2, 3, 4};
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
};

TEST_F(MemoryFilesTest, ReadsAndWritesTheImageAsAFile) {
  // Found by any spelling the real services find.
  const int h = mf.open((dir + "\\lastcomb.bbs").c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0);
  ASSERT_GE(h, 0);
  uint8_t two[2];
  EXPECT_EQ(mf.seek(h, 2), 2);
  EXPECT_EQ(mf.read(h, two, 2), 2);
  EXPECT_EQ(two[0], 3);
  EXPECT_EQ(mf.read(h, two, 2), 0);  // at the end
  // A write past the end grows the file with zeros between.
  const uint8_t nine[1] = {9};
  EXPECT_EQ(mf.seek(h, 6), 6);
  EXPECT_EQ(mf.write(h, nine, 1), 1);
  EXPECT_EQ(mf.image(path), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 9}));
  EXPECT_EQ(mf.lock(h, 6, 2), 0);
  EXPECT_EQ(mf.unlock(h, 6, 2), 0);
  EXPECT_EQ(mf.close(h), 0);
  EXPECT_EQ(mf.close(h), -1);
  EXPECT_EQ(mf.error(), plat::DOSERR_SYSTEM + EBADF);
}

TEST_F(MemoryFilesTest, RefusesWhatTheRealServicesRefuse) {
  EXPECT_EQ(mf.open((dir + "/CONFIG.1").c_str(), plat::ACC_READ, plat::SH_DENYNO, 0), -1);
  EXPECT_EQ(mf.error(), plat::DOSERR_SYSTEM + ENOENT);
  const int h = mf.open(path.c_str(), plat::ACC_READ, plat::SH_DENYNO, 0);
  ASSERT_GE(h, 0);
  const uint8_t one[1] = {1};
  EXPECT_EQ(mf.write(h, one, 1), -1);  // opened for reading only
  EXPECT_EQ(mf.error(), plat::DOSERR_SYSTEM + EBADF);
  EXPECT_EQ(mf.seek(h, -1), -1);
  EXPECT_EQ(mf.lock(h, 0, 0), -1);
  const int w = mf.open(path.c_str(), plat::ACC_WRITE, plat::SH_DENYNO, 0);
  uint8_t byte[1];
  EXPECT_EQ(mf.read(w, byte, 1), -1);  // opened for writing only
  // No image grows past its limit.
  mf.limit = 8;
  EXPECT_EQ(mf.seek(w, 8), 8);
  EXPECT_EQ(mf.write(w, one, 1), -1);
  EXPECT_EQ(mf.error(), plat::DOSERR_SYSTEM + EFBIG);
  EXPECT_EQ(mf.image(path).size(), 4u);
}

}  // namespace
