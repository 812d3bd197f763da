#include "hostdata/hostimages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A field of room bytes inside a larger block whose bytes after the field
// must survive every conversion.
struct Field {
  std::vector<uint8_t> bytes;
  size_t room;
  Field(const std::string& raw, size_t room_) : bytes(room_ + 8, 0xEE), room(room_) {
    // Where raw is shorter than the room, the rest keeps 0xEE, so a conversion can't pass by
    // finding a zero already there.
    std::memcpy(bytes.data(), raw.data(), std::min(raw.size(), room_));
  }
  bool tailintact() const {
    for (size_t i = room; i < bytes.size(); ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
};

struct PstrCase {
  const char* label;
  std::string raw;   // the field's bytes, length byte first
  size_t room;
  std::string text;  // the converted text
  std::string after; // the bytes of the n characters' places (and the NUL), as converted
};

TEST(Pstrtoc, ConvertsInPlaceAndStaysInsideItsField) {
  // The length is clamped to room - 1 to leave a byte for the NUL: 0xC8 is 200, but a room of 8
  // yields 7 characters. Counted characters behind an embedded NUL are cleared, so C and D become
  // zeros.
  const std::vector<PstrCase> cases = {
      {"plain", std::string("\x04" "1.02XYZ", 8), 16, "1.02", std::string("1.02\0", 5)},
      {"empty", std::string("\x00" "ABC", 4), 8, "", std::string("\0", 1)},
      {"embedded NUL ends the text", std::string("\x05" "AB\0CD", 6), 8, "AB", std::string("AB\0\0\0\0", 6)},
      {"length fills the room", std::string("\x03" "ABC", 4), 4, "ABC", std::string("ABC\0", 4)},
      {"length beyond the room is clamped", std::string("\xC8" "ABCDEFG", 8), 8, "ABCDEFG",
       std::string("ABCDEFG\0", 8)},
      {"length 255 in a one-character field", std::string("\xFF" "Q", 2), 2, "Q", std::string("Q\0", 2)},
  };
  for (const auto& c : cases) {
    Field f(c.raw, c.room);
    char* out = pstrtoc(f.bytes.data(), f.room);
    EXPECT_EQ(out, reinterpret_cast<char*>(f.bytes.data())) << c.label;
    // Stops at the first NUL, as a C caller would; the check after it compares by length and so
    // sees the bytes beyond.
    EXPECT_EQ(std::string(out), c.text) << c.label;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.bytes.data()), c.after.size()), c.after) << c.label;
    EXPECT_TRUE(f.tailintact()) << c.label;
  }
}

TEST(Pstrtoc, FieldWithoutRoomIsLeftAlone) {
  // No room even for the length byte: not one byte may be written, not even a NUL.
  std::vector<uint8_t> bytes = {3, 'A', 'B', 'C', 0xEE};
  const std::vector<uint8_t> before = bytes;
  EXPECT_EQ(pstrtoc(bytes.data(), 0), reinterpret_cast<char*>(bytes.data()));
  EXPECT_EQ(bytes, before);
}

TEST(Pstrtoc, OverlongAreaNameInARecordIsClampedToItsField) {
  // A length byte of 200 in a 177-byte record: the name stops before ReadSecurity.
  std::memset(AreaRecord, 'N', sizeof AreaRecord);
  AreaRecord[AR_AREANAME] = 200;
  wr16(AreaRecord, AR_READSECURITY, 0x1234);
  const char* name = pstrtoc(AreaRecord + AR_AREANAME, AR_AREANAME_ROOM);
  EXPECT_EQ(std::strlen(name), AR_AREANAME_ROOM - 1);
  EXPECT_EQ(rd16(AreaRecord, AR_READSECURITY), 0x1234);
  std::memset(AreaRecord, 0, sizeof AreaRecord);
}

TEST(Lastcombpos, PositionsAre32Bit) {
  struct Case {
    uint16_t n, u, a;
    uint32_t pos;
  };
  // Each caller takes n / 16 blocks of 34 bytes, and a block holds 16 two-byte entries after its
  // first 2 bytes. For {32, 3, 20}: 3 * 68 + 34 + 3 * 2 + 2 = 246. The 1024-area rows pass 65535,
  // where 16-bit arithmetic would wrap.
  const Case cases[] = {
      {32, 3, 20, 246},
      {1024, 40, 1024, 89214},
      {1024, 31, 1, 67458},
      {16, 0, 1, 2},
      {16, 0, 16, 32},
      {48, 1, 17, 102 + 34 + 2},
      {1024, 65535, 1024, 65535u * 2176u + 63 * 34 + 30 + 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lastcombpos(c.n, c.u, c.a), c.pos) << "n=" << c.n << " u=" << c.u << " a=" << c.a;
}

TEST(Msgheaderpath, DirectoryPerHundredAreasAndThreeDigitsAtLeast) {
  struct Case {
    int a;
    const char* path;
  };
  // The directory number is (a - 1) / 100 + 1, so area 100 still falls in AREA1 and 101 opens
  // AREA2.
  const Case cases[] = {
      {1, "C:\\MSG\\AREA1\\MSGH001.BBS"},
      {7, "C:\\MSG\\AREA1\\MSGH007.BBS"},
      {100, "C:\\MSG\\AREA1\\MSGH100.BBS"},
      {101, "C:\\MSG\\AREA2\\MSGH101.BBS"},
      {1000, "C:\\MSG\\AREA10\\MSGH1000.BBS"},
      {1024, "C:\\MSG\\AREA11\\MSGH1024.BBS"},
  };
  for (const auto& c : cases) EXPECT_EQ(msgheaderpath("C:\\MSG\\", c.a), c.path);
}

TEST(Msgheaderpath, LongBaseIsNeverCut) {
  const std::string base = "/srv/" + std::string(600, 'm') + "/";
  EXPECT_EQ(msgheaderpath(base.c_str(), 250), base + "AREA3\\MSGH250.BBS");
}

TEST(PromptColour, ForegroundLowBitsBackgroundSignedShift) {
  struct Case {
    uint8_t colour;
    int fg, bg;
  };
  // The background is the byte taken as signed and shifted right by 4: 0x9E is -98, giving -7
  // rather than 9.
  const Case cases[] = {{0x1E, 14, 1}, {0x9E, 14, -7}, {0x00, 0, 0}, {0xFF, 15, -1}, {0x70, 0, 7}, {0x80, 0, -8}};
  for (const auto& c : cases) {
    HostConfig[HC_PROMPTCOLOUR] = c.colour;
    EXPECT_EQ(promptforeground(), c.fg) << int(c.colour);
    EXPECT_EQ(promptbackground(), c.bg) << int(c.colour);
  }
  HostConfig[HC_PROMPTCOLOUR] = 0;
}

}  // namespace
