// The caller's character set: CP437 bytes as they are, or as UTF-8.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>

#include "platform/line/charset.h"

namespace {

std::string encode(plat::Charset cs, uint8_t ch) {
  uint8_t out[plat::CHARSET_SEQ_MAX] = {};
  size_t n = plat::charsetencode(cs, ch, out);
  return std::string(reinterpret_cast<char*>(out), n);
}

// Decodes one whole UTF-8 sequence strictly (shortest form, no surrogates);
// -1 when it is not exactly one valid sequence.
long decode(const std::string& s) {
  if (s.empty()) return -1;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t len = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3
             : (b(0) & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || s.size() != len) return -1;
  long cp = len == 1 ? b(0) : b(0) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b(i) & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

TEST(Charset, Cp437SendsEveryByteAsItIs) {
  for (int ch = 0; ch < 256; ++ch) EXPECT_EQ(encode(plat::CS_CP437, uint8_t(ch)), std::string(1, char(ch)));
}

TEST(Charset, Utf8LeavesTheLowHalfAlone) {
  // Control bytes too: ESC, CR, LF and BEL must stay themselves, not the PC's glyphs.
  for (int ch = 0; ch < 0x80; ++ch) EXPECT_EQ(encode(plat::CS_UTF8, uint8_t(ch)), std::string(1, char(ch)));
}

TEST(Charset, Utf8FormsOfKnownCharacters) {
  struct Case {
    uint8_t ch;
    long codepoint;
    std::string bytes;
  } cases[] = {
      {0xC9, 0x2554, "\xe2\x95\x94"},  // the chat frame's corners, lines and tees
      {0xBB, 0x2557, "\xe2\x95\x97"},
      {0xC8, 0x255A, "\xe2\x95\x9a"},
      {0xBC, 0x255D, "\xe2\x95\x9d"},
      {0xBA, 0x2551, "\xe2\x95\x91"},
      {0xCD, 0x2550, "\xe2\x95\x90"},
      {0xCC, 0x2560, "\xe2\x95\xa0"},
      {0xB9, 0x2563, "\xe2\x95\xa3"},
      {0x80, 0x00C7, "\xc3\x87"},      // C cedilla
      {0x82, 0x00E9, "\xc3\xa9"},      // e acute
      {0xE1, 0x00DF, "\xc3\x9f"},      // sharp s
      {0xB0, 0x2591, "\xe2\x96\x91"},  // light shade
      {0xFF, 0x00A0, "\xc2\xa0"},      // no-break space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ch));
    std::string got = encode(plat::CS_UTF8, c.ch);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(decode(got), c.codepoint);
  }
}

TEST(Charset, EveryHighByteIsOneValidSequenceOfItsOwn) {
  std::set<long> seen;
  for (int ch = 0x80; ch < 0x100; ++ch) {
    SCOPED_TRACE(ch);
    std::string got = encode(plat::CS_UTF8, uint8_t(ch));
    long cp = decode(got);
    EXPECT_GE(cp, 0x80);  // never a control byte or plain ASCII on the line
    EXPECT_LE(got.size(), 3u);
    // So a telnet line never has to double a byte of it.
    EXPECT_EQ(got.find('\xff'), std::string::npos);
    seen.insert(cp);
  }
  EXPECT_EQ(seen.size(), 128u);  // no two bytes look alike
}

TEST(Charset, TheVariableChoosesTheCharset) {
  struct Case {
    const char* value;  // nullptr: unset
    plat::Charset want;
  } cases[] = {
      {nullptr, plat::CS_CP437}, {"", plat::CS_CP437},      {"utf8", plat::CS_UTF8},
      {"UTF8", plat::CS_UTF8},   {"utf-8", plat::CS_UTF8},  {"cp437", plat::CS_CP437},
      {"latin1", plat::CS_CP437}, {"utf8 ", plat::CS_CP437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("KELDRAN_CHARSET", c.value, 1);
    else
      unsetenv("KELDRAN_CHARSET");
    EXPECT_EQ(plat::charsetfromenv(), c.want);
  }
  unsetenv("KELDRAN_CHARSET");
}

}  // namespace
