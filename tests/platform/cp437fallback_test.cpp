// CP437 glyphs on a terminal that does not take UTF-8: the line-drawing
// letter and the plain character of each.
#include <gtest/gtest.h>

#include "platform/line/cp437.h"
#include "platform/console/cp437fallback.h"

namespace {

using plat::cp437linedraw;
using plat::cp437plain;

TEST(Cp437Fallback, TheChatFrameAndOtherGlyphs) {
  const struct {
    uint8_t ch;
    char letter, plain;
  } cases[] = {
      // The chat frame's double lines: single lines of the set, or plain.
      {0xC9, 'l', '+'}, {0xBB, 'k', '+'}, {0xC8, 'm', '+'}, {0xBC, 'j', '+'},
      {0xCD, 'q', '-'}, {0xBA, 'x', '|'}, {0xCC, 't', '+'}, {0xB9, 'u', '+'},
      // Single and mixed lines.
      {0xDA, 'l', '+'}, {0xC4, 'q', '-'}, {0xB3, 'x', '|'}, {0xC5, 'n', '+'},
      {0xD1, 'w', '+'}, {0xD0, 'v', '+'}, {0xB5, 'u', '+'},
      // Others the set has.
      {0xDB, '0', '#'}, {0xB1, 'a', ':'}, {0xF8, 'f', 'o'}, {0xF1, 'g', '+'},
      {0xF3, 'y', '<'}, {0xF2, 'z', '>'}, {0xE3, '{', 'p'}, {0x9C, '}', 'L'},
      {0x04, '`', '*'}, {0x1A, '+', '>'}, {0x1B, ',', '<'}, {0x18, '-', '^'}, {0x19, '.', 'v'},
      // Plain only.
      {0x82, 0, 'e'}, {0x9A, 0, 'U'}, {0xA5, 0, 'N'}, {0xE1, 0, 'B'}, {0xAE, 0, '<'},
      {0x00, 0, ' '}, {0x01, 0, '@'}, {0x7F, 0, '^'}, {0xFF, 0, ' '}, {0xFE, 0, '#'},
      // ASCII is itself.
      {'A', 0, 'A'}, {' ', 0, ' '}, {'~', 0, '~'}, {'+', 0, '+'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437linedraw(c.ch), c.letter) << std::hex << int(c.ch);
    EXPECT_EQ(cp437plain(c.ch), c.plain) << std::hex << int(c.ch);
  }
}

TEST(Cp437Fallback, EveryPlainCharacterIsPrintableAscii) {
  for (int ch = 0; ch < 256; ++ch) {
    const char p = cp437plain(static_cast<uint8_t>(ch));
    EXPECT_TRUE(p >= 0x20 && p <= 0x7E) << std::hex << ch;
    if (ch >= 0x20 && ch < 0x7F) {
      EXPECT_EQ(p, static_cast<char>(ch));
    }
  }
}

// Every box-drawing glyph has a letter of the set, and its letter and its
// plain character say the same: a line is - or |, a corner, tee or cross +.
TEST(Cp437Fallback, BoxDrawingAgreesWithItsShape) {
  for (int ch = 0x80; ch < 256; ++ch) {
    const char32_t u = plat::cp437tounicode(static_cast<uint8_t>(ch));
    if (u < 0x2500 || u > 0x257F) continue;
    const char letter = cp437linedraw(static_cast<uint8_t>(ch));
    const char shape = letter == 'q' ? '-' : letter == 'x' ? '|' : '+';
    EXPECT_NE(letter, 0) << std::hex << ch;
    EXPECT_EQ(cp437plain(static_cast<uint8_t>(ch)), shape) << std::hex << ch;
  }
}

}  // namespace
