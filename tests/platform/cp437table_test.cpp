// Code page 437 against tables made elsewhere: the C library's own
// conversion for the printable bytes, and the PC's screen glyphs for the
// control range, which no character-set converter gives (it keeps them as
// controls).
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/line/cp437.h"

namespace {

// The glyphs an IBM PC's text screen shows for bytes 0 to 31 and 127; 0
// shows as a blank.
constexpr char32_t PC_CONTROL_GLYPHS[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};
constexpr char32_t PC_DEL_GLYPH = U'⌂';

// The code point the C library's CP437 converter gives for one byte; 0 when
// it has none.
char32_t libcconversion(iconv_t cd, uint8_t byte) {
  char in[1] = {static_cast<char>(byte)};
  unsigned char out[4] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 0) return 0;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

class Cp437Table : public ::testing::Test {
protected:
  void SetUp() override {
    cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP437 converter";
  }
  void TearDown() override {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

TEST_F(Cp437Table, PrintableBytesAsTheCLibraryConvertsThem) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const char32_t want = libcconversion(cd, static_cast<uint8_t>(b));
    ASSERT_NE(want, 0u) << "byte " << b;
    EXPECT_EQ(static_cast<uint32_t>(plat::cp437tounicode(static_cast<uint8_t>(b))), static_cast<uint32_t>(want))
        << "byte 0x" << std::hex << b;
  }
}

TEST_F(Cp437Table, ControlBytesAsThePcShowsThem) {
  for (int b = 0; b < 32; ++b)
    EXPECT_EQ(static_cast<uint32_t>(plat::cp437tounicode(static_cast<uint8_t>(b))),
              static_cast<uint32_t>(PC_CONTROL_GLYPHS[b]))
        << "byte " << b;
  EXPECT_EQ(static_cast<uint32_t>(plat::cp437tounicode(0x7F)), static_cast<uint32_t>(PC_DEL_GLYPH));
}

// The UTF-8 form of every byte is the C library's UTF-8 of the same code
// point, and every character above 127 finds its way back to its byte.
TEST_F(Cp437Table, Utf8FormsAndTheWayBack) {
  iconv_t utf8 = iconv_open("UTF-8", "UTF-32LE");
  ASSERT_NE(utf8, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b <= 0xFF; ++b) {
    const char32_t u = plat::cp437tounicode(static_cast<uint8_t>(b));
    char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF),
                  static_cast<char>(u >> 16 & 0xFF), static_cast<char>(u >> 24 & 0xFF)};
    char want[8] = {};
    char* ip = in;
    char* op = want;
    size_t il = sizeof in, ol = sizeof want;
    ASSERT_NE(iconv(utf8, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    char got[4] = {};
    const size_t n = plat::cp437toutf8(static_cast<uint8_t>(b), got);
    EXPECT_EQ(std::string(got, n), std::string(want, sizeof want - ol)) << "byte " << b;
    if (b >= 0x80) {
      EXPECT_EQ(plat::cp437fromunicode(libcconversion(cd, static_cast<uint8_t>(b))), b);
    }
  }
  iconv_close(utf8);
}

}  // namespace
