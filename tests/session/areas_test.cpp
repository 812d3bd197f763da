#include "session/areas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostdata/hostimages.h"
#include "platform/faultyfiles.h"
#include "run/runrecords.h"
#include "support_lib/capture.h"

namespace {

namespace fs = std::filesystem;
using plat::FileOp;

std::string scratchdir(const char* tag) {
  std::string tmpl = (fs::temp_directory_path() / (std::string("keldran-areas-") + tag + "-XXXXXX")).string();
  EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of the given size whose bytes are all zero (sparse, so large sizes
// cost nothing).
void sizedfile(const std::string& path, uintmax_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

class Areas : public ::testing::Test {
protected:
  void SetUp() override {
    dir = scratchdir("t");
    setareas(1024);
    ModeFlags = MODE_ALL;
    plat::setfiles(&files);
  }
  void TearDown() override {
    if (file) gclose(file);
    plat::setfiles(nullptr);
    ModeFlags = 0;
    setareas(0);
    std::memset(HostConfig, 0, sizeof HostConfig);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void setareas(uint16_t n) { wr16(HostConstants, CN_MAXMSGAREAS, n); }
  CheckedFile* open(const std::string& name, const std::vector<uint8_t>& bytes) {
    writebytes(dir + "/" + name, bytes);
    file = gopen((dir + "/" + name).c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0);
    files.clearcalls();
    return file;
  }
  std::vector<uint8_t> contents(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The calls made since the file was opened, as "op offset length".
  std::vector<std::string> calls() const {
    static const char* const names[] = {"open", "read", "write", "seek", "close", "lock", "unlock"};
    std::vector<std::string> out;
    for (const plat::FileCall& c : files.calls()) {
      std::string s = names[static_cast<int>(c.op)];
      s += " " + std::to_string(c.offset);
      if (c.op != FileOp::seek) s += " " + std::to_string(c.length);
      out.push_back(s);
    }
    return out;
  }

  std::string dir;
  plat::FaultyFiles files;
  CheckedFile* file = nullptr;
};

TEST(AreaBounds, WhichAreasHaveAPlace) {
  struct Case {
    uint16_t n;
    uint16_t count;
    std::vector<int> yes, no;
  };
  const Case cases[] = {
      {0, 0, {}, {0, 1}},
      {15, 15, {}, {1, 15}},
      {20, 20, {1, 16}, {0, 17, 20, 21}},
      {48, 48, {1, 48}, {-1, 49}},
      {1024, 1024, {1, 1024}, {1025}},
      {2048, 1024, {1, 1024}, {1025, 2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    wr16(HostConstants, CN_MAXMSGAREAS, c.n);
    EXPECT_EQ(areacount(), c.count);
    for (int a : c.yes) EXPECT_TRUE(areaaddressable(a)) << a;
    for (int a : c.no) EXPECT_FALSE(areaaddressable(a)) << a;
  }
  wr16(HostConstants, CN_MAXMSGAREAS, 0);
}

TEST_F(Areas, LastReadIsBracketedByOneLockOfItsTwoBytes) {
  // N = 1024, caller 31, area 1: byte 67458.
  std::vector<uint8_t> lastcomb(32 * 2176, 0xEE);
  lastcomb[67458] = 0x34;
  lastcomb[67459] = 0x12;
  CheckedFile* f = open("LASTCOMB.BBS", lastcomb);
  EXPECT_EQ(readlastread(f, 1, 31), 0x1234);
  writelastread(f, 1, 0xBEEF, 31);
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "seek 67458", "lock 67458 2", "read 67458 2", "unlock 67458 2",
                         "seek 67458", "lock 67458 2", "write 67458 2", "unlock 67458 2"}));
  lastcomb[67458] = 0xEF;
  lastcomb[67459] = 0xBE;
  EXPECT_EQ(contents("LASTCOMB.BBS"), lastcomb);
}

TEST_F(Areas, NoLockMeansNoLockRequests) {
  ModeFlags = MODE_ALL | MODE_NOLOCK;
  // N = 1024, caller 40, area 1024: byte 89214.
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(41 * 2176, 0));
  writelastread(f, 1024, 40000, 40);
  EXPECT_EQ(readlastread(f, 1024, 40), 40000);
  EXPECT_EQ(calls(), (std::vector<std::string>{"seek 89214", "write 89214 2", "seek 89214",
                                               "read 89214 2"}));
}

TEST_F(Areas, ValuesPastTheEndReadAsZero) {
  // Caller 1's record of a 48-area host starts at byte 102; the file holds
  // only its first value and one byte of the second.
  std::vector<uint8_t> lastcomb(102 + 5, 0x11);
  CheckedFile* f = open("LASTCOMB.BBS", lastcomb);
  setareas(48);
  EXPECT_EQ(readlastread(f, 1, 1), 0x1111);
  EXPECT_EQ(readlastread(f, 2, 1), 0);
  EXPECT_EQ(readlastread(f, 40, 1), 0);
}

TEST_F(Areas, AreasWithoutAPlaceReachNoFile) {
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(4 * 34, 0x22));
  uint8_t record[AREARECORD_SIZE];
  for (uint16_t n : {uint16_t{20}, uint16_t{2048}}) {
    setareas(n);
    int past = n == 20 ? 17 : 1025;
    EXPECT_EQ(readlastread(f, past, 0), 0);
    writelastread(f, past, 7, 0);
    std::memset(record, 0x33, sizeof record);
    readarea(f, past, record);
    EXPECT_EQ(record[AR_AREANAME], 0);
  }
  EXPECT_TRUE(files.calls().empty());
  EXPECT_EQ(contents("LASTCOMB.BBS"), std::vector<uint8_t>(4 * 34, 0x22));
}

TEST_F(Areas, AShortWriteEndsTheProgram) {
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(2176, 0));
  files.shortwrite(1);
  testsupport::Capture capture;
  try {
    writelastread(f, 5, 0x0102, 0);
    FAIL() << "the write passed";
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(capture.text(),
            "\n\aFatal Error  writeing file '" + dir + "/LASTCOMB.BBS': No space left on device\n");
}

TEST_F(Areas, ALockedValueIsNeverWritten) {
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(2176, 0));
  files.failnext(FileOp::lock, 20, plat::DOSERR_ACCESS);
  testsupport::Capture capture;
  EXPECT_THROW(writelastread(f, 5, 9, 0), testsupport::FatalExit);
  EXPECT_EQ(capture.text(), "\n\aFatal Error  - possible system deadlock on file  " + dir + "/LASTCOMB.BBS\n");
  EXPECT_EQ(files.count(FileOp::write), 0u);
  EXPECT_EQ(contents("LASTCOMB.BBS"), std::vector<uint8_t>(2176, 0));
}

TEST_F(Areas, RecordsAreReadAtTheirPosition) {
  std::vector<uint8_t> messages(372 * 177 + 100, 0x44);
  size_t at = 371 * 177;  // 65667
  messages[at] = 4;
  std::memcpy(&messages[at + 1], "Echo", 4);
  CheckedFile* f = open("MESSAGES.HBX", messages);
  uint8_t record[AREARECORD_SIZE];
  readarea(f, 372, record);
  EXPECT_EQ(calls(), (std::vector<std::string>{"seek 65667", "read 65667 177"}));
  EXPECT_EQ(std::memcmp(record, &messages[at], AREARECORD_SIZE), 0);
  // Record 373 is cut off by the end of the file: no area.
  readarea(f, 373, record);
  EXPECT_EQ(record[AR_AREANAME], 0);
  readarea(f, 500, record);
  EXPECT_EQ(record[AR_AREANAME], 0);
}

TEST_F(Areas, MessageCountsFromTheHeaderFileSize) {
  std::string base = dir + "/msgs/";
  std::strcpy(reinterpret_cast<char*>(HostConfig + HC_MSGBASEPATH), base.c_str());
  sizedfile(base + "AREA1/MSGH001.BBS", 185);
  sizedfile(base + "AREA1/MSGH002.BBS", 186);
  sizedfile(base + "AREA1/msgh003.bbs", 1000);  // found whatever the case
  fs::create_directories(base + "AREA1/MSGH004.BBS");  // a directory is no file
  sizedfile(base + "AREA1/MSGH005.BBS", 40000 * 186);
  sizedfile(base + "AREA1/MSGH006.BBS", 70000 * 186);
  sizedfile(base + "area2/MSGH101.BBS", 186 * 3);
  struct Case {
    int area;
    uint16_t count;
  };
  const Case cases[] = {
      {1, 0}, {2, 1}, {3, 5}, {4, 0}, {5, 40000},
      {6, 65534},  // held so that T + 1 still fits the file's 16 bits
      {7, 0},      // no header file
      {101, 3}, {201, 0},  // area2 holds 101; AREA3 does not exist
  };
  for (const Case& c : cases) EXPECT_EQ(countmsgs(c.area), c.count) << c.area;
}

}  // namespace
