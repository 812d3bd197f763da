// The in-memory file services the fuzz targets run the door on: they must
// answer as the real services do wherever the door can tell.
#include "doubles/memoryfiles.h"

#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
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

TEST(MemoryFiles, FindsNamesAsTheRealServicesDoWithoutTheDisk) {
  MemoryFiles mf;
  mf.here = "/host";
  mf.put("/host/CONFIG.1", std::vector<uint8_t>{7});
  mf.sized("/host/MSGBASE/AREA1/MSGH001.BBS", 186 * 3);
  mf.directory("/host/EMPTY");
  struct Case {
    const char* name;
    plat::NameKind kind;
    uint64_t size;
  };
  const Case cases[] = {
      {"/host/CONFIG.1", plat::NameKind::file, 1},
      {"config.1", plat::NameKind::file, 1},  // relative, any case
      {"\\HOST\\.\\x\\..\\Config.1", plat::NameKind::file, 1},
      {"MSGBASE\\area1\\msgh001.bbs", plat::NameKind::file, 558},
      {"msgbase", plat::NameKind::directory, 0},  // holds a file
      {"/host/msgbase/AREA1/", plat::NameKind::directory, 0},
      {"EMPTY", plat::NameKind::directory, 0},
      {"", plat::NameKind::directory, 0},  // the directory of relative names
      {"/", plat::NameKind::directory, 0},
      {"/host/CONFIG.2", plat::NameKind::none, 0},
      {"/hos", plat::NameKind::none, 0},  // a prefix of a name is no directory
      {"Q:\\CONFIG.1", plat::NameKind::none, 0},  // an unmapped drive
  };
  for (const Case& c : cases) {
    uint64_t size = 0;
    EXPECT_EQ(mf.look(c.name, &size), c.kind) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  EXPECT_EQ(mf.open("msgbase", plat::ACC_READ, plat::SH_DENYNO, 0), -1);
  EXPECT_EQ(mf.error(), plat::DOSERR_SYSTEM + EISDIR);
  mf.remove("/host/MSGBASE/AREA1/MSGH001.BBS");
  EXPECT_EQ(mf.look("/host/MSGBASE", nullptr), plat::NameKind::none);
}

// The full name the door keeps of a file (for the mount it lies on and the
// log) is the one the memory reaches, never one the disk was asked for.
TEST(MemoryFiles, GivesTheFullNameOfWhatANameReaches) {
  MemoryFiles mf;
  mf.here = "/nowhere-on-disk";
  mf.put("/nowhere-on-disk/CONFIG.1", std::vector<uint8_t>{7});
  mf.put("/nowhere-on-disk/config.1", std::vector<uint8_t>{8});
  mf.sized("/nowhere-on-disk/MsgBase/MSGH001.BBS", 186);
  const std::pair<const char*, std::string> cases[] = {
      {"CONFIG.1", "/nowhere-on-disk/CONFIG.1"},  // relative: from here
      {"Config.1", "/nowhere-on-disk/CONFIG.1"},  // the first made in any case
      {"config.1", "/nowhere-on-disk/config.1"},  // the exact one first
      {"\\NOWHERE-ON-DISK\\x\\..\\msgbase\\msgh001.bbs", "/nowhere-on-disk/MsgBase/MSGH001.BBS"},
      {"LASTCOMB.BBS", "/nowhere-on-disk/LASTCOMB.BBS"},  // nothing there: as written
      {"Q:\\LASTCOMB.BBS", ""},                        // an unmapped drive reaches nothing
  };
  for (const auto& [name, full] : cases) EXPECT_EQ(mf.fullname(name), full) << name;
}

TEST(MemoryFiles, AnswersTheDoorsDirectorySearch) {
  // The door finds files and directories through the installed services,
  // here through a FaultyFiles over them: a name only the memory holds.
  MemoryFiles mf;
  mf.sized("/nowhere-on-disk/MSGH001.BBS", 186);
  testsupport::FaultyFiles ff(mf);
  testsupport::DoubleGuard guard;
  guard.files(ff);
  uint64_t size = 0;
  EXPECT_TRUE(plat::findfile("/NOWHERE-ON-DISK/msgh001.bbs", &size));
  EXPECT_EQ(size, 186u);
  EXPECT_TRUE(plat::finddir("/nowhere-on-disk"));
  EXPECT_FALSE(plat::findfile("/nowhere-on-disk", &size));
  EXPECT_FALSE(plat::finddir("/nowhere-on-disk/MSGH001.BBS"));
  // A name made after a look-up is found from then on.
  EXPECT_FALSE(plat::findfile("/nowhere-on-disk/MSGH002.BBS", &size));
  mf.sized("/nowhere-on-disk/MSGH002.BBS", 0);
  EXPECT_TRUE(plat::findfile("/nowhere-on-disk/MSGH002.BBS", &size));
}

TEST(MemoryFiles, KeepsAFileWrittenFarOutSparse) {
  MemoryFiles mf;
  mf.room = 16;
  mf.limit = uint64_t{1} << 40;
  mf.put("/F", std::vector<uint8_t>{1, 2, 3});
  const int h = mf.open("/F", plat::ACC_READWRITE, plat::SH_DENYNO, 0);
  ASSERT_GE(h, 0);
  // Across the end of the stretch held from the start, and far out across
  // a page boundary.
  const uint8_t four[4] = {4, 5, 6, 7};
  const int64_t far = (int64_t{1} << 33) + 4094;
  EXPECT_EQ(mf.seek(h, 14), 14);
  EXPECT_EQ(mf.write(h, four, 4), 4);
  EXPECT_EQ(mf.seek(h, far), far);
  EXPECT_EQ(mf.write(h, four, 4), 4);
  EXPECT_EQ(mf.size("/F"), static_cast<uint64_t>(far) + 4);
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> held;
  mf.stretches("/F", [&](uint64_t at, const uint8_t* bytes, size_t count) {
    // Only what holds data: never the gigabytes between.
    ASSERT_LE(count, 4096u);
    held.emplace_back(at, std::vector<uint8_t>(bytes, bytes + count));
  });
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0], (std::pair<uint64_t, std::vector<uint8_t>>{0, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5}}));
  EXPECT_EQ(held[1].first, 16u);
  EXPECT_EQ(held[1].second[0], 6);
  EXPECT_EQ(held[3], (std::pair<uint64_t, std::vector<uint8_t>>{static_cast<uint64_t>(far) + 2, {6, 7}}));
  // Read back across the held stretch, a page and the zeros between.
  uint8_t got[6];
  EXPECT_EQ(mf.seek(h, 13), 13);
  EXPECT_EQ(mf.read(h, got, 6), 6);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 6), (std::vector<uint8_t>{0, 4, 5, 6, 7, 0}));
  EXPECT_EQ(mf.seek(h, far - 1), far - 1);
  EXPECT_EQ(mf.read(h, got, 6), 5);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{0, 4, 5, 6, 7}));
  // Made afresh, it holds nothing from before.
  mf.put("/F", std::vector<uint8_t>{9});
  EXPECT_EQ(mf.size("/F"), 1u);
}

}  // namespace
