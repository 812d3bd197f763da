// Bad host data: whole sessions in-process over host files cut short at
// every length, length bytes larger than their fields, area counts around
// every bound, the last caller record, and header files of more messages
// than a signed count holds. The door may refuse the data with a message;
// it must never crash, and it may change LASTCOMB.BBS only in the caller's
// own values, which is checked on the whole file after every run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles/doubleguard.h"
#include "doubles/faultyfiles.h"
#include "e2e/hard_inprocess.h"
#include "session/areas.h"
#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

constexpr uint16_t AREAS = 16;
constexpr uint16_t CALLER = 1;
// Enter at the end of the list, every area of the base host, an empty line.
const std::string RESCAN_ALL = "\r1-16@0\r\r";

std::string rescanall(uint16_t n) {
  const int last = n < 1024 ? n : 1024;
  return "\r1-" + std::to_string(last > 0 ? last : 1) + "@0\r\r";
}

hostwriter::Area area(const std::string& name, int messages) {
  hostwriter::Area a;
  a.name = name;
  a.messages = messages;
  return a;
}

hostwriter::Host basehost(uint16_t n = AREAS, int callers = 3) {
  hostwriter::Host host;
  host.maxMsgAreas = n;
  host.portNumber = 1;
  host.userRecord = CALLER;
  host.attributes = ATTR_ANSI;
  host.lastCombCallers = callers;
  for (int a = 1; a <= 6; ++a) host.areas.push_back(area("Area " + std::to_string(a), 10 * a));
  for (int u = 0; u < callers; ++u)
    for (int a = 1; a <= 6; ++a) host.lastRead[{u, a}] = static_cast<uint16_t>(100 * u + a);
  return host;
}

void writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// LASTCOMB.BBS after a run against its bytes before: nothing outside
// caller u's record of a host of n areas changed, the block words inside
// it neither, and growth (a record past the end) is zeros outside it. The
// file may be sparse and large; only the stretches holding data are read.
::testing::AssertionResult onlyownvalues(const std::vector<uint8_t>& before, const std::string& path,
                                         uint16_t n, uint16_t u) {
  const uint64_t length = static_cast<uint64_t>(n / 16) * 34;
  const uint64_t start = static_cast<uint64_t>(u) * length;
  const uint64_t end = start + length;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return ::testing::AssertionFailure() << "LASTCOMB.BBS is gone";
  const off_t size = lseek(fd, 0, SEEK_END);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (size < static_cast<off_t>(before.size())) result = ::testing::AssertionFailure() << "the file shrank";
  if (size > static_cast<off_t>(before.size()) && static_cast<uint64_t>(size) > end)
    result = ::testing::AssertionFailure() << "the file grew to " << size << ", past the caller's record";
  // Bytes that were there are all read; what the file grew by only where
  // it holds data (a hole reads as zeros).
  std::vector<uint8_t> chunk(1 << 16);
  off_t at = 0;
  while (result && at < size) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (off_t pos = data; result && pos < hole;) {
      const ssize_t got = pread(fd, chunk.data(), chunk.size(), pos);
      if (got <= 0) break;
      for (ssize_t k = 0; k < got && pos + k < hole; ++k) {
        const uint64_t i = static_cast<uint64_t>(pos + k);
        const uint8_t was = i < before.size() ? before[i] : 0;
        const bool own = i >= start && i < end && (i - start) % 34 >= 2;
        if (!own && chunk[static_cast<size_t>(k)] != was) {
          result = ::testing::AssertionFailure() << "byte " << i << " outside the caller's values changed";
          break;
        }
      }
      pos += got;
    }
    at = hole;
  }
  ::close(fd);
  return result;
}

// A 16-bit field of a file as its zero-filled image holds it.
uint16_t field16(const std::vector<uint8_t>& file, size_t at) {
  const unsigned low = file.size() > at ? file[at] : 0;
  const unsigned high = file.size() > at + 1 ? file[at + 1] : 0;
  return static_cast<uint16_t>(low | (high << 8));
}

class BadHostData : public ::testing::Test {
protected:
  void SetUp() override { dir = e2e::tempdir("baddata"); }

  std::string path(const char* name) const { return dir + "/" + name; }

  // One session over the host as it now is; n and u as the host's
  // constants and caller file give them (0 when cut off).
  hard::Outcome session(const std::string& typed = RESCAN_ALL) {
    const std::vector<uint8_t> constants = hostwriter::readfile(path("CONSTANT.HBX"));
    const std::vector<uint8_t> caller = hostwriter::readfile(path("EXITINFO.1"));
    const std::vector<uint8_t> before = hostwriter::readfile(path("LASTCOMB.BBS"));
    const uint16_t n = field16(constants, CN_MAXMSGAREAS);
    const uint16_t u = field16(caller, EI_USERRECORD);
    hard::Session s;
    s.dir = dir;
    s.typed = typed;
    hard::Outcome out = s.run(nullptr);
    EXPECT_TRUE(out.code == 0 || out.code == 1) << out.code;
    EXPECT_TRUE(onlyownvalues(before, path("LASTCOMB.BBS"), n, u)) << out.messages;
    writebytes(path("LASTCOMB.BBS"), before);
    return out;
  }

  std::string dir;
};

// The bytes of a file that the door reads, as offsets into its image: a
// length-prefixed text is its length byte and the characters it claims.
struct ReadBytes {
  const char* file;
  std::vector<std::pair<size_t, size_t>> fields;  // offset, bytes (0: a text)
  bool whole;  // every byte counts: records read whole and judged by size
};

bool isread(const ReadBytes& r, const std::vector<uint8_t>& file, size_t at) {
  if (r.whole) return true;
  for (const auto& [offset, bytes] : r.fields) {
    const size_t length = bytes != 0 ? bytes : 1 + static_cast<size_t>(file[offset]);
    if (at >= offset && at < offset + length) return true;
  }
  return false;
}

// Each host file cut at every length that changes what the door reads of
// it: from nothing to its whole length, every cut whose last byte is one
// the door reads (a cut inside a stretch it never reads shows it the same
// bytes as the cut at that stretch's start).
TEST_F(BadHostData, FilesCutShortAtEveryLength) {
  ASSERT_TRUE(hostwriter::write(basehost(), dir));
  const ReadBytes files[] = {
      {"CONFIG.1", {{HC_VERSIONTEXT, 0}, {HC_MSGBASEPATH, 0}, {HC_LASTCOMBPATH, 0}, {HC_PRESSENTERTEXT, 0},
                    {HC_PROMPTCOLOUR, 1}}, false},
      {"CONSTANT.HBX", {{CN_MAXMSGAREAS, 2}}, false},
      {"EXITINFO.1", {{EI_PORTNUMBER, 1}, {EI_USERRECORD, 2}, {EI_SECURITY, 2}, {EI_ATTRIBUTES, 1},
                      {EI_USERFLAGS, 4}, {EI_SCREENLENGTH, 1}}, false},
      {"MESSAGES.HBX", {}, true},
      {"LASTCOMB.BBS", {}, true},
  };
  long runs = 0;
  for (const ReadBytes& r : files) {
    const std::vector<uint8_t> whole = hostwriter::readfile(path(r.file));
    ASSERT_FALSE(whole.empty()) << r.file;
    for (size_t length = 0; length <= whole.size(); ++length) {
      if (length != 0 && length != whole.size() && !isread(r, whole, length - 1)) continue;
      SCOPED_TRACE(std::string(r.file) + " cut to " + std::to_string(length));
      writebytes(path(r.file), std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
      session();
      ++runs;
      if (HasFailure()) return;
    }
    writebytes(path(r.file), whole);
  }
  std::printf("[ figures  ] %ld sessions over cut files\n", runs);
}

std::vector<uint8_t> withbyte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Length bytes that claim more than their fields hold: the texts end at
// the field's edge, and the door goes on (or refuses the host) as it would
// with a text of that length.
TEST_F(BadHostData, LengthBytesLargerThanTheirFields) {
  hostwriter::Host host = basehost();
  hostwriter::Area longname = area("A name", 5);
  longname.nameLengthByte = 255;  // the field holds 85 characters
  host.areas.push_back(longname);
  ASSERT_TRUE(hostwriter::write(host, dir));
  const std::vector<uint8_t> config = hostwriter::readfile(path("CONFIG.1"));
  struct Case {
    const char* field;
    size_t offset;
    int code;  // 1: the door refuses the host with a message
  };
  const Case cases[] = {
      {"VersionText", HC_VERSIONTEXT, 1},  // no longer exactly 1.02
      {"MsgBasePath", HC_MSGBASEPATH, 0},
      {"LastCombPath", HC_LASTCOMBPATH, 0},  // its file-name part is ignored
      {"PressEnterText", HC_PRESSENTERTEXT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    writebytes(path("CONFIG.1"), withbyte(config, c.offset, 255));
    hard::Outcome out = session();
    EXPECT_EQ(out.code, c.code) << out.messages;
  }
  writebytes(path("CONFIG.1"), config);
  // The area name is shown with the 85 characters its field holds, never
  // with bytes of the fields after it.
  hard::Outcome out = session();
  EXPECT_EQ(out.code, 0) << out.messages;
  const size_t at = out.sent.find("A name");
  ASSERT_NE(at, std::string::npos);
  const size_t eol = out.sent.find("\r\n", at);
  ASSERT_NE(eol, std::string::npos);
  EXPECT_LE(eol - at, 85u);
}

// Area counts around every bound: no area beyond the tables, no value
// outside the caller's record; where areas are addressable, the rescan of
// all of them stores the caller's values.
TEST_F(BadHostData, AreaCountsAroundEveryBound) {
  for (uint16_t n : {0, 15, 17, 1024, 1025, 65535}) {
    SCOPED_TRACE("MaxMsgAreas " + std::to_string(n));
    ASSERT_TRUE(hostwriter::write(basehost(n), dir));
    const std::vector<uint8_t> before = hostwriter::readfile(path("LASTCOMB.BBS"));
    hard::Outcome out = session(rescanall(n));
    EXPECT_EQ(out.code, 0) << out.messages;
    // session() put the file back; a second run shows what a rescan stores.
    hard::Session s;
    s.dir = dir;
    s.typed = rescanall(n);
    ASSERT_EQ(s.run(nullptr).code, 0);
    const std::vector<uint8_t> after = hostwriter::readfile(path("LASTCOMB.BBS"));
    const bool addressable = n >= 16;
    for (uint16_t a = 1; a <= 6; ++a) {
      const uint16_t v = hostwriter::lastreadat(after, n, CALLER, a);
      EXPECT_EQ(v, addressable ? 10 * a + 1 : hostwriter::lastreadat(before, n, CALLER, a)) << "area " << a;
    }
  }
}

// The last caller record of all: far past the end of LASTCOMB.BBS, and for
// the largest hosts past what a 32-bit file position reaches.
TEST_F(BadHostData, CallerRecord65535) {
  for (uint16_t n : {16, 1024, 65535}) {
    SCOPED_TRACE("MaxMsgAreas " + std::to_string(n));
    hostwriter::Host host = basehost(n, 2);
    host.userRecord = 65535;
    ASSERT_TRUE(hostwriter::write(host, dir));
    hard::Outcome out = session(rescanall(n));
    EXPECT_EQ(out.code, 0) << out.messages;
  }
}

// Header files of more messages than a signed 16-bit count holds.
TEST_F(BadHostData, HeaderFilesPast32767Records) {
  hostwriter::Host host = basehost();
  const uint32_t records[] = {32767, 32768, 65534, 65535, 70000, 1};
  for (size_t i = 0; i < std::size(records); ++i) host.areas[i].messages = -1;
  ASSERT_TRUE(hostwriter::write(host, dir));
  for (size_t i = 0; i < std::size(records); ++i) {
    const std::string area = dir + "/MSGBASE/AREA1";
    std::filesystem::create_directories(area);
    const std::string file = area + "/MSGH00" + std::to_string(i + 1) + ".BBS";
    writebytes(file, {});
    std::filesystem::resize_file(file, uintmax_t{records[i]} * MSGHEADER_SIZE);
  }
  for (const char* typed : {"\r1-6@0\r\r", "\r1-6@16000\r\r", "\r1-6@1\r1-6@0\r\r"}) {
    SCOPED_TRACE(typed);
    hard::Outcome out = session(typed);
    EXPECT_EQ(out.code, 0) << out.messages;
  }
}

// Where a caller's value lies past what a 32-bit file position reaches
// (the largest hosts, the last caller records), the value has no place:
// it reads as 0 and is never written, rather than landing wherever a cut
// position points.
TEST(LastReadPlaces, PastThe32BitPositionsNothingIsTouched) {
  const std::string dir = e2e::tempdir("positions");
  const std::string name = dir + "/LASTCOMB.BBS";
  writebytes(name, std::vector<uint8_t>(64, 0x5A));
  testsupport::FaultyFiles files;
  testsupport::DoubleGuard guard;
  guard.files(files);
  CheckedFile* file = gopen(name.c_str(), plat::ACC_READWRITE, plat::SH_DENYNO, 0);
  const uint16_t n = 65535;
  wr16(HostConstants, CN_MAXMSGAREAS, n);
  const uint64_t record = static_cast<uint64_t>(n / 16) * 34;
  struct Case {
    uint16_t u;
    int a;
    bool reachable;
  };
  // The last caller whose value of area 1024 still has a position below 2 GB,
  // and the next one.
  const uint16_t lastfit = static_cast<uint16_t>((0x7FFFFFFFull - 2 - (1023 / 16) * 34 - (1023 % 16) * 2 - 2) / record);
  const Case cases[] = {{lastfit, 1024, true}, {static_cast<uint16_t>(lastfit + 1), 1024, false},
                        {65535, 1, false}, {30846, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("caller " + std::to_string(c.u) + " area " + std::to_string(c.a));
    files.clearcalls();
    testsupport::Capture capture;
    try {
      writelastread(file, c.a, 0x1234, c.u);
      EXPECT_EQ(files.count(testsupport::FileOp::write), c.reachable ? 1u : 0u);
      EXPECT_EQ(readlastread(file, c.a, c.u), c.reachable ? 0x1234 : 0);
    } catch (const testsupport::FatalExit&) {
      ADD_FAILURE() << capture.text();
    }
    if (!c.reachable) {
      EXPECT_EQ(files.count(testsupport::FileOp::lock), 0u);
    }
  }
  gclose(file);
  wr16(HostConstants, CN_MAXMSGAREAS, 0);
}

}  // namespace
