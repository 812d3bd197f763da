// Typing in the typist's character set into code page 437, as tables: the
// bytes a terminal or a caller's line sends, the CP437 bytes the door
// takes, and how many of what came tells of eight-bit Alt keys: in UTF-8
// only what cannot be UTF-8. Whatever cannot be a character of ours leaves
// nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/line/charset.h"
#include "platform/line/inputcharset.h"

namespace {

using plat::InputDecoder;

// One read through the decoder, which keeps its state for the next.
std::string decode(InputDecoder& decoder, const std::string& read) {
  std::vector<uint8_t> buf(read.begin(), read.end());
  const size_t n = decoder.input(buf.data(), buf.size(), buf.data());
  EXPECT_LE(n, read.size());
  return std::string(buf.begin(), buf.begin() + static_cast<long>(n));
}

struct Case {
  const char* what;
  std::vector<std::string> reads;  // each piece is one read
  std::string out;
  unsigned high;
};

void check(InputDecoder decoder, const Case& c) {
  std::string out;
  for (const std::string& r : c.reads) out += decode(decoder, r);
  EXPECT_EQ(out, c.out) << c.what;
  EXPECT_EQ(decoder.eightbit(), c.high) << c.what;
  EXPECT_EQ(decoder.state(), plat::IN_NEXT) << c.what;
}

TEST(InputCharset, Utf8IntoCp437) {
  const Case cases[] = {
      {"plain text and keys pass", {"ab\r\x1b[A\x7f"}, "ab\r\x1b[A\x7f", 0},
      {"a command passes", {"1-3@0\r"}, "1-3@0\r", 0},
      {"control bytes and NUL pass", {std::string("\x1b[D\b\0\x7f", 6)}, std::string("\x1b[D\b\0\x7f", 6), 0},
      // Whole characters: letters typed, no sign of anything.
      {"e acute", {"\xc3\xa9"}, "\x82", 0},
      {"u umlaut, n tilde", {"\xc3\xbc\xc3\xb1"}, "\x81\xa4", 0},
      {"two letters in a row", {"\xc3\xa4\xc3\xb6"}, "\x84\x94", 0},
      {"a word", {"Gr\xc3\xbc\xc3\x9f" "e"}, "Gr\x81\xe1" "e", 0},
      {"U+00E8, as xterm's Alt-h in a UTF-8 locale, is the letter", {"\xc3\xa8"}, "\x8a", 0},
      {"a three-byte box-drawing character", {"\xe2\x95\x94"}, "\xc9", 0},
      {"U+00A0 is CP437's last byte", {"\xc2\xa0"}, "\xff", 0},
      {"pound sign", {"\xc2\xa3"}, "\x9c", 0},
      {"split between reads", {"\xc3", "\xa9", "\xe2\x95", "\x97"}, "\x82\xbb", 0},
      // Characters CP437 lacks.
      {"U+00E3, which CP437 lacks, is dropped", {"x\xc3\xa3y"}, "xy", 0},
      {"the euro sign CP437 lacks", {"\xe2\x82\xac!"}, "!", 0},
      {"the euro sign between letters", {"a\xe2\x82\xac" "b"}, "ab", 0},
      {"a four-byte emoji", {"\xf0\x9f\x98\x80z"}, "z", 0},
      {"a four-byte character between letters", {"a\xf0\x9f\x98\x80" "b"}, "ab", 0},
      // CP437's glyphs for 0x01 and 0x0D are screen cells, never keys.
      {"a UTF-8 smile never becomes 0x01, a note never 0x0D", {"\xe2\x98\xba\xe2\x99\xaa"}, "", 0},
      // Malformed.
      {"a stray continuation byte", {"\xa9" "a"}, "a", 1},
      {"stray continuation bytes", {"a\x80\xbf" "b"}, "ab", 2},
      {"a lead byte cut short by ASCII", {"\xc3" "a"}, "a", 1},
      {"Enter after half a character is still Enter", {"\xe2\x95\r"}, "\r", 1},
      {"cut short by ESC: the ESC still starts a key", {"\xc3\x1b" "c"}, "\x1b" "c", 1},
      {"cut short by another lead byte", {"\xe2\x95\xc3\xa9"}, "\x82", 1},
      {"cut short by the same lead byte", {"\xc3\xc3\xa9"}, "\x82", 1},
      {"a Latin-1 Alt-h, cut short by the next key", {"\xe8" "1"}, "1", 1},
      {"a Latin-1 Alt-x, which leads nothing", {"\xf8"}, "", 1},
      {"overlong slash", {"\xc0\xaf/"}, "/", 1},
      {"overlong three-byte slash", {"\xe0\x80\xaf" "x"}, "x", 1},
      {"overlong three-byte e acute", {"\xe0\x83\xa9"}, "", 1},
      {"a surrogate", {"\xed\xa0\x80."}, ".", 1},
      {"a surrogate before a letter", {"\xed\xa0\x80" "x"}, "x", 1},
      {"past U+10FFFF", {"\xf4\x90\x80\x80."}, ".", 1},
      {"past U+10FFFF before a letter", {"\xf4\x90\x80\x80" "x"}, "x", 1},
      {"bytes that lead nothing", {"\xf8\xff" "a"}, "a", 2},
      {"bytes that start nothing", {"\xf5\xff\xfe" "x"}, "x", 3},
  };
  for (const Case& c : cases) check(InputDecoder(), c);
}

TEST(InputCharset, ASequenceSplitAcrossReadsCarriesOn) {
  InputDecoder d;
  EXPECT_EQ(decode(d, "x\xe2"), "x");
  EXPECT_EQ(d.state(), plat::IN_SEQUENCE);
  EXPECT_EQ(decode(d, "\x95"), "");
  EXPECT_EQ(decode(d, "\x94y"), "\xc9y");
  EXPECT_EQ(d.state(), plat::IN_NEXT);
  EXPECT_EQ(decode(d, "\xc3"), "");
  EXPECT_EQ(decode(d, "\r"), "\r");  // Enter is never held back
  EXPECT_EQ(d.state(), plat::IN_NEXT);
}

TEST(InputCharset, EveryHighByteComesBackFromItsOwnEncoding) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    uint8_t coded[plat::CHARSET_SEQ_MAX];
    const size_t n = plat::charsetencode(plat::CS_UTF8, static_cast<uint8_t>(b), coded);
    InputDecoder d;
    EXPECT_EQ(decode(d, std::string(reinterpret_cast<char*>(coded), n)), std::string(1, static_cast<char>(b)))
        << "byte " << b;
  }
}

TEST(InputCharset, EveryCp437LetterComesBackFromItsUtf8Form) {
  // U+00E9 and the other accented letters the chat takes must arrive as
  // the byte the PC shows them with.
  const struct {
    const char* utf8;
    uint8_t cp437;
  } letters[] = {{"\xc3\x87", 0x80}, {"\xc3\xbc", 0x81}, {"\xc3\xa9", 0x82}, {"\xc3\xa2", 0x83},
                 {"\xc3\x84", 0x8e}, {"\xc3\x89", 0x90}, {"\xc3\x96", 0x99}, {"\xc3\x9c", 0x9a},
                 {"\xc3\xa1", 0xa0}, {"\xc3\xb1", 0xa4}, {"\xc3\x91", 0xa5}, {"\xc3\x9f", 0xe1},
                 {"\xc2\xa3", 0x9c}, {"\xc2\xbf", 0xa8}};
  for (const auto& l : letters) {
    InputDecoder d;
    EXPECT_EQ(decode(d, l.utf8), std::string(1, static_cast<char>(l.cp437))) << l.utf8;
  }
}

TEST(InputCharset, Latin1IntoCp437) {
  const Case cases[] = {
      {"plain text and keys pass", {"ab\r\x1bq"}, "ab\r\x1bq", 0},
      {"xterm's Alt-h in a Latin-1 or C locale: 0xE8", {"\xe8"}, "\x8a", 1},
      {"Alt-q: 0xF1, n tilde", {"\xf1"}, "\xa4", 1},
      {"Alt-c: 0xE3, which CP437 lacks, is dropped", {"\xe3"}, "", 1},
      {"C1 controls have no CP437 character", {"\x9b" "A"}, "A", 1},
      {"no-break space", {"\xa0"}, "\xff", 1},
      {"UTF-8 read as Latin-1: A tilde and the copyright sign, both lacking", {"\xc3\xa9"}, "", 2},
  };
  for (const Case& c : cases) check(InputDecoder::latin1(), c);
}

TEST(InputCharset, TheLocalesOwnEightBitSet) {
  // The upper half of ISO 8859-15, where 0xA4 is the euro sign (which CP437
  // lacks) and 0xBD the oe ligature; the rest as Latin-1.
  plat::UpperHalf upper;
  for (size_t i = 0; i < upper.size(); ++i) upper[i] = static_cast<char32_t>(0x80 + i);
  upper[0xA4 - 0x80] = 0x20AC;
  upper[0xBD - 0x80] = 0x0153;
  const Case cases[] = {
      {"the euro sign is dropped", {"\xa4"}, "", 1},
      {"0xBD is no longer one half", {"\xbd"}, "", 1},
      {"0xE9 is still e acute", {"\xe9"}, "\x82", 1},
  };
  for (const Case& c : cases) check(InputDecoder(upper), c);
}

}  // namespace
