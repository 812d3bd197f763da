// The sysop's NUL key (Ctrl-Space sends the byte 0): it is the PC's
// extended key 0x0300, and never the first half of a key typed after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line/keydecoder.h"

namespace {

struct NulCase {
  const char* name;
  std::string typed;
  std::vector<int> keys;
};

TEST(KeyDecoderNul, TheNulKeyIsZeroThenThree) {
  const NulCase cases[] = {
      {"alone", std::string("\0", 1), {0, 3}},
      // Byte 0 then '#' would read as 0x2300, Alt-H, which hangs up.
      {"before #", std::string("\0#", 2), {0, 3, '#'}},
      // And byte 0 then Ctrl-P (0x10) as 0x1000, Alt-Q, which ends the door.
      {"before Ctrl-P", std::string("\0\x10", 2), {0, 3, 0x10}},
      {"before Alt-Q", std::string("\0\x1bq", 3), {0, 3, 0, 0x10}},
      {"twice", std::string("\0\0", 2), {0, 3, 0, 3}},
      {"after an ESC", std::string("\x1b\0#", 3), {27, 0, 3, '#'}},
      {"inside a sequence", std::string("\x1b[1\0#", 5), {0, 3, '#'}},
  };
  for (const NulCase& c : cases) {
    plat::KeyDecoder decoder;
    std::deque<uint8_t> keys;
    decoder.input(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), 1000, keys);
    decoder.release(1000 + plat::ESC_HOLD_MS, keys);
    EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), c.keys) << c.name;
  }
}

// Each byte in a read of its own, as a slow terminal sends them.
TEST(KeyDecoderNul, SplitReadsGiveTheSameKeys) {
  plat::KeyDecoder decoder;
  std::deque<uint8_t> keys;
  const uint8_t nul = 0, hash = '#';
  decoder.input(&nul, 1, 0, keys);
  decoder.input(&hash, 1, 1, keys);
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), (std::vector<int>{0, 3, '#'}));
}

}  // namespace
