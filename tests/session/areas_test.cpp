#include "session/areas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "hostdata/hostimages.h"
#include "run/runrecords.h"
#include "doubles/manualclock.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileOp;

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
    guard.files(files).clock(clock);  // the clock: the pauses between lock attempts
  }
  void TearDown() override {
    if (file) gclose(file);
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
    for (const testsupport::FileCall& c : files.calls()) {
      std::string s = names[static_cast<int>(c.op)];
      s += " " + std::to_string(c.offset);
      if (c.op != FileOp::seek) s += " " + std::to_string(c.length);
      out.push_back(s);
    }
    return out;
  }

  std::string dir;
  testsupport::FaultyFiles files;
  testsupport::ManualClock clock;
  testsupport::DoubleGuard guard;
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
  // The write reads the bytes it replaces first, under the same lock.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "seek 67458", "lock 67458 2", "read 67458 2", "unlock 67458 2",
                         "seek 67458", "lock 67458 2", "read 67458 2", "seek 67458", "write 67458 2",
                         "unlock 67458 2"}));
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
  EXPECT_EQ(calls(), (std::vector<std::string>{"seek 89214", "read 89214 2", "seek 89214", "write 89214 2",
                                               "seek 89214", "read 89214 2"}));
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

// The real file services, with the n-th write from now on storing
// nothing: with an error, or with none (a full disk that says nothing).
class NthWriteStoresNothing : public plat::FileServices {
public:
  NthWriteStoresNothing(int n, int error) : n_(n), code_(error) {}
  int open(const char* name, int access, int sharing, int permission) override {
    return real().open(name, access, sharing, permission);
  }
  int read(int h, void* b, unsigned c) override { return real().read(h, b, c); }
  int write(int h, const void* b, unsigned c) override {
    injected_ = ++writes_ == n_;
    if (!injected_) return real().write(h, b, c);
    return code_ != 0 ? -1 : 0;
  }
  int64_t seek(int h, int64_t o) override { return real().seek(h, o); }
  int close(int h) override { return real().close(h); }
  int lock(int h, int64_t o, int64_t l) override { return real().lock(h, o, l); }
  int unlock(int h, int64_t o, int64_t l) override { return real().unlock(h, o, l); }
  int error() const override { return injected_ ? code_ : real().error(); }

private:
  static plat::FileServices& real() { return plat::realfiles(); }
  int n_;
  int code_;
  int writes_ = 0;
  bool injected_ = false;
};

// A write that stores one byte of the two: the second byte follows; when
// the kernel stores nothing more, the old value goes back (the lock still
// held) and the program ends. No value is ever half old, half new.
TEST_F(Areas, AShortWriteNeverLeavesATornValue) {
  struct Case {
    const char* label;
    int failing;  // the write (1 the first) that stores nothing; 0: none
    int error;    // its error number, 0 for none reported
    const char* why;  // the error text of the message; nullptr: no fatal end
  };
  const Case cases[] = {
      {"the second byte follows", 0, 0, nullptr},
      {"the second byte is refused", 2, plat::DOSERR_SYSTEM + ENOSPC, "No space left on device\n"},
      {"the second byte fails otherwise", 2, plat::DOSERR_SYSTEM + EIO, "Input/output error\n"},
      {"the second byte is not stored, without an error", 2, 0, "No space left on device\n"},
  };
  // Caller 0, area 5 of 1024: bytes 10 and 11 hold 0x7B7B.
  std::vector<uint8_t> before(2176, 0x11);
  before[10] = 0x7B;
  before[11] = 0x7B;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CheckedFile* f = open("LASTCOMB.BBS", before);
    {
    NthWriteStoresNothing disk(c.failing, c.error);
    testsupport::FaultyFiles torn(disk);
    testsupport::DoubleGuard inner;
    inner.files(torn);
    torn.shortwrite(1);
    testsupport::Capture capture;
    int code = -1;
    try {
      writelastread(f, 5, 0x4E4E, 0);
    } catch (const testsupport::FatalExit& e) {
      code = e.code;
    }
    std::vector<uint8_t> expected = before;
    if (c.why == nullptr) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(capture.text(), "");
      expected[10] = 0x4E;
      expected[11] = 0x4E;
      EXPECT_EQ(torn.count(FileOp::unlock), 1u);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(capture.text(), "\n\aFatal Error  writeing file '" + dir + "/LASTCOMB.BBS': " + c.why);
      // The old bytes went back before anything let go of the lock.
      EXPECT_EQ(torn.count(FileOp::unlock), 0u);
    }
    EXPECT_EQ(contents("LASTCOMB.BBS"), expected);
    }
    gclose(f);
    file = nullptr;
  }
}

// A host utility renames a new LASTCOMB.BBS over the one the door holds:
// the next value goes into the new file, the one the host reads.
TEST_F(Areas, AValueGoesIntoTheFileItsNameReachesWhenItIsWritten) {
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(2176, 0));
  writelastread(f, 1, 0x1111, 0);
  fs::create_hard_link(dir + "/LASTCOMB.BBS", dir + "/OLD.BBS");
  writebytes(dir + "/NEW.BBS", std::vector<uint8_t>(2176, 0x33));
  fs::rename(dir + "/NEW.BBS", dir + "/LASTCOMB.BBS");
  files.clearcalls();
  writelastread(f, 2, 0x2222, 0);
  // The new file opened as the old one was, the old one let go.
  EXPECT_EQ(files.count(FileOp::open), 1u);
  EXPECT_EQ(files.count(FileOp::close), 1u);
  writelastread(f, 3, 0x4444, 0);
  EXPECT_EQ(files.count(FileOp::open), 1u) << "the same file was opened again";
  std::vector<uint8_t> now(2176, 0x33);
  now[4] = now[5] = 0x22;
  now[6] = now[7] = 0x44;
  EXPECT_EQ(contents("LASTCOMB.BBS"), now);
  std::vector<uint8_t> old(2176, 0);
  old[2] = old[3] = 0x11;
  EXPECT_EQ(contents("OLD.BBS"), old);
}

TEST_F(Areas, AValueWhoseFileNameReachesNothingEndsWithTheOpenMessage) {
  CheckedFile* f = open("LASTCOMB.BBS", std::vector<uint8_t>(2176, 0));
  fs::rename(dir + "/LASTCOMB.BBS", dir + "/OLD.BBS");
  testsupport::Capture capture;
  EXPECT_THROW(writelastread(f, 5, 9, 0), testsupport::FatalExit);
  EXPECT_EQ(capture.text(), "\n\aFatal Error  - cannot open '" + dir + "/LASTCOMB.BBS' : No such file or directory\n");
  EXPECT_EQ(files.count(FileOp::write), 0u);
  EXPECT_EQ(contents("OLD.BBS"), std::vector<uint8_t>(2176, 0));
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
