// The caller's UTF-8 input as a table: bytes of one read in, the code page
// 437 bytes the door takes out. Whatever cannot be a character of ours
// leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/utf8input.h"

namespace {

using plat::Utf8Decoder;

// The decoder works in place: input() overwrites the buffer and returns how many bytes at its
// front count. The text comes by value so that it can be overwritten, the decoder by reference so
// that a sequence can go on in the next call.
std::string decode(Utf8Decoder& d, std::string bytes) {
  const size_t kept = d.input(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes.substr(0, kept);
}

std::string shown(const std::string& s) { return testing::PrintToString(s); }

// The texts are std::string because one row holds a NUL byte, which a plain C string would end at.
struct Utf8Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Utf8Input, SequencesBecomeTheirCp437Bytes) {
  // Some literals are split, as in "\x9f" "e", because a hex escape takes in every hex digit that
  // follows it.
  const Utf8Case cases[] = {
      {"ASCII passes", "1-3@0\r", "1-3@0\r"},
      {"control bytes pass", std::string("\x1b[D\b\0\x7f", 6), std::string("\x1b[D\b\0\x7f", 6)},
      {"e acute", "\xc3\xa9", "\x82"},
      {"u umlaut, n tilde", "\xc3\xbc\xc3\xb1", "\x81\xa4"},
      {"a word", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\x81\xe1" "e"},
      {"box drawing, three bytes", "\xe2\x95\x94", "\xc9"},
      {"no-break space", "\xc2\xa0", "\xff"},
      {"pound sign", "\xc2\xa3", "\x9c"},
      {"a character CP437 lacks", "a\xe2\x82\xac" "b", "ab"},  // the euro sign
      {"a four-byte character", "a\xf0\x9f\x98\x80" "b", "ab"},
      {"a smile is no control byte", "\xe2\x98\xba\xe2\x99\xaa", ""},  // CP437 01 and 0D glyphs
      {"stray continuation bytes", "a\x80\xbf" "b", "ab"},
      {"a lead byte cut short by ASCII", "\xc3" "a", "a"},
      {"cut short by Enter", "\xe2\x95\r", "\r"},
      {"cut short by another lead", "\xc3\xc3\xa9", "\x82"},
      {"overlong slash", "\xc0\xaf" "/", "/"},
      {"overlong three-byte form", "\xe0\x80\xaf" "x", "x"},
      {"a surrogate", "\xed\xa0\x80" "x", "x"},
      {"above U+10FFFF", "\xf4\x90\x80\x80" "x", "x"},
      {"bytes that start nothing", "\xf5\xff\xfe" "x", "x"},
  };
  for (const Utf8Case& c : cases) {
    Utf8Decoder d;
    d.start(plat::CS_UTF8);
    EXPECT_EQ(decode(d, c.in), c.out) << c.name << ": " << shown(c.in);
    // No row may leave a sequence half read. In "\xc3\xc3\xa9" the second lead drops the first and
    // starts afresh, so only the e acute comes out.
    EXPECT_EQ(d.state(), plat::U8_CHAR) << c.name;
  }
}

// The round trip starts at 0x80 because the glyphs of control bytes do not come back: the table
// above drops those of 01 and 0D.
TEST(Utf8Input, EveryHighByteComesBackFromItsOwnEncoding) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    uint8_t coded[plat::CHARSET_SEQ_MAX];
    const size_t n = plat::charsetencode(plat::CS_UTF8, static_cast<uint8_t>(b), coded);
    Utf8Decoder d;
    d.start(plat::CS_UTF8);
    // The encoder reports a length and the buffer need not end in NUL, so the string is built from
    // n.
    EXPECT_EQ(decode(d, std::string(reinterpret_cast<char*>(coded), n)), std::string(1, static_cast<char>(b)))
        << "byte " << b;
  }
}

TEST(Utf8Input, ASequenceSplitAcrossReadsCarriesOn) {
  Utf8Decoder d;
  d.start(plat::CS_UTF8);
  EXPECT_EQ(decode(d, "x\xe2"), "x");
  EXPECT_EQ(d.state(), plat::U8_TAIL);
  EXPECT_EQ(decode(d, "\x95"), "");
  EXPECT_EQ(decode(d, "\x94y"), "\xc9y");
  // The lone lead byte is held here, then dropped when Enter arrives instead of its tail.
  EXPECT_EQ(decode(d, "\xc3"), "");
  EXPECT_EQ(decode(d, "\r"), "\r");  // Enter is never held back
}

TEST(Utf8Input, Cp437LinesPassEveryByte) {
  Utf8Decoder d;
  d.start(plat::CS_CP437);
  std::string all;
  // The counter is an int because a uint8_t would wrap to 0 after 0xFF and never end the loop.
  for (int b = 0; b <= 0xFF; ++b) all += static_cast<char>(b);
  EXPECT_EQ(decode(d, all), all);
}

}  // namespace
