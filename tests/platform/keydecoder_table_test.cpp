// The key decoder over whole ranges of bytes, against the PC keyboard's
// own scan codes written out here: every Alt+letter, ESC before every byte
// that is no letter, and the Linux console's ESC [ [ with every final byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line/keydecoder.h"

namespace {

// The PC keyboard's scan codes of the letter keys, A to Z.
constexpr uint8_t LETTER_SCAN[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};
constexpr uint8_t SCAN_F1 = 0x3B;  // F1 to F10 follow on

std::vector<int> decode(const std::string& typed) {
  plat::KeyDecoder decoder;
  std::deque<uint8_t> keys;
  decoder.input(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), 1000, keys);
  decoder.release(1000 + plat::ESC_HOLD_MS, keys);
  return {keys.begin(), keys.end()};
}

bool letter(int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

TEST(KeyDecoderTable, AltWithEveryLetter) {
  for (int i = 0; i < 26; ++i) {
    for (char base : {'a', 'A'}) {
      const char ch = static_cast<char>(base + i);
      // ESC O is the start of SS3; held alone it is Alt-O all the same.
      EXPECT_EQ(decode(std::string("\x1b") + ch), (std::vector<int>{0, LETTER_SCAN[i]})) << ch;
    }
  }
}

// ESC before a byte that is neither a letter nor the start of a sequence
// stands alone: ESC, then the byte as a key of its own.
TEST(KeyDecoderTable, EscBeforeEveryOtherByte) {
  for (int b = 0; b <= 0xFF; ++b) {
    if (letter(b) || b == '[' || b == 0x1B) continue;
    std::vector<int> want{27, b};
    if (b == 0) want = {27, 0, 3};    // NUL is the PC's Ctrl-@
    if (b == 0x7F) want = {27, 8};    // the terminal's Backspace
    EXPECT_EQ(decode(std::string("\x1b") + static_cast<char>(b)), want) << "byte " << b;
  }
}

// ESC [ [ A to E are F1 to F5; any other final byte is no key, and the key
// typed after it comes through untouched.
TEST(KeyDecoderTable, LinuxConsoleFunctionKeysAndNothingElse) {
  for (int b = 0x40; b <= 0x7E; ++b) {
    std::vector<int> want{'z'};
    if (b >= 'A' && b <= 'E') want = {0, SCAN_F1 + (b - 'A'), 'z'};
    EXPECT_EQ(decode(std::string("\x1b[[") + static_cast<char>(b) + "z"), want) << "final " << static_cast<char>(b);
  }
}

// The VT220 function keys ESC [ n ~: 11 to 15 are F1 to F5, 17 to 21 F6
// to F10, 23 and 24 F11 and F12 (the PC's 85h and 86h); 16 and 22 are
// gaps in the numbering, and no key.
TEST(KeyDecoderTable, Vt220FunctionKeysAndTheirGaps) {
  const struct {
    int n;
    std::vector<int> keys;
  } cases[] = {
      {10, {'z'}},          {11, {0, 0x3B, 'z'}}, {15, {0, 0x3F, 'z'}}, {16, {'z'}},
      {17, {0, 0x40, 'z'}}, {21, {0, 0x44, 'z'}}, {22, {'z'}},          {23, {0, 0x85, 'z'}},
      {24, {0, 0x86, 'z'}}, {25, {'z'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode("\x1b[" + std::to_string(c.n) + "~z"), c.keys) << "ESC [ " << c.n << " ~";
}

}  // namespace
