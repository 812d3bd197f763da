// The sysop's key decoder as tables: bytes in at given times, DOS key
// bytes out. The time is the test's, so the hold of a lone ESC is decided
// by the numbers here and never by how fast the machine runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line/keydecoder.h"

namespace {

using plat::ESC_HOLD_MS;
using plat::KeyDecoder;

std::vector<int> take(std::deque<uint8_t>& keys) {
  std::vector<int> k(keys.begin(), keys.end());
  keys.clear();
  return k;
}

std::string shown(const std::string& s) { return testing::PrintToString(s); }

struct KeyCase {
  std::string typed;
  std::vector<int> keys;
};

// Each typed in one read, as a terminal sends a key.
TEST(KeyDecoder, KeysBecomeDosKeyBytes) {
  const KeyCase cases[] = {
      {"\x1b" "c", {0, 0x2E}},   {"\x1bq", {0, 0x10}},     {"\x1bh", {0, 0x23}},
      {"\x1bH", {0, 0x23}},      {"\x1bm", {0, 0x32}},     {"\x1b[A", {0, 0x48}},
      {"\x1b[B", {0, 0x50}},     {"\x1b[C", {0, 0x4D}},    {"\x1b[D", {0, 0x4B}},
      {"\x1b[3~", {0, 0x53}},    {"\x1b[1;5C", {0, 0x4D}}, {"\x1b[H", {0, 0x47}},
      {"\x1b[4~", {0, 0x4F}},    {"\x1b[5~", {0, 0x49}},   {"\x1b[6~", {0, 0x51}},
      {"\x1b[2~", {0, 0x52}},    {"\x1bOP", {0, 0x3B}},    {"\x1bOS", {0, 0x3E}},
      {"\x1b[15~", {0, 0x3F}},   {"\x1b[21~", {0, 0x44}},  {"\x1b[[A", {0, 0x3B}},
      {"\x1bOD", {0, 0x4B}},     {"\x7f", {8}},            {"\r", {13}},
      {"a\x1b" "cb", {'a', 0, 0x2E, 'b'}},
      {"\x1b[99~z", {'z'}},  // a sequence with no key of ours is dropped
      {"\x1b\x1b[D", {27, 0, 0x4B}},  // two escapes: one key and a possible sequence
      {"\x1b[24~", {0, 0x86}},   {"\x1b[Z", {0, 0x0F}},    {"\x1bOM", {13}},
      {"\x1b[[E", {0, 0x3F}},    {"\x1b[1 A", {0, 0x48}},  // an intermediate byte is passed over
      {"\x1b[3\r", {13}},        // a control byte ends the sequence and is a key
      {"\x1b-", {27, '-'}},      // ESC before a byte that is no letter stands alone
      {"\x1b[99999999999999993~x", {'x'}},  // a number longer than any key's
      {std::string("\0a", 2), {0, 0x03, 'a'}},  // NUL is Ctrl-@, never half of another key
  };
  for (const KeyCase& c : cases) {
    KeyDecoder decoder;
    std::deque<uint8_t> keys;
    decoder.input(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), 1000, keys);
    decoder.release(1000, keys);
    EXPECT_EQ(take(keys), c.keys) << "typed " << shown(c.typed);
    EXPECT_EQ(decoder.wait(1000), -1) << "typed " << shown(c.typed);
  }
}

// Whatever prefix it cuts short, a control byte is the key it is alone.
TEST(KeyDecoder, AControlByteEndsEveryPrefixAndIsAKey) {
  const char* prefixes[] = {"\x1b[", "\x1b[1;5", "\x1b[1 ", "\x1bO", "\x1b[["};
  const KeyCase controls[] = {
      {"\r", {13}},
      {"\b", {8}},
      {"\x7f", {8}},
      {"\t", {9}},
      {std::string("\0", 1), {0, 0x03}},
      {"\x1b" "c", {0, 0x2E}},  // an ESC starts what comes next
      {"\x1b[D", {0, 0x4B}},
  };
  for (const char* prefix : prefixes) {
    for (const KeyCase& c : controls) {
      const std::string typed = prefix + c.typed;
      KeyDecoder decoder;
      std::deque<uint8_t> keys;
      decoder.input(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), 1000, keys);
      decoder.release(1000, keys);
      EXPECT_EQ(take(keys), c.keys) << "typed " << shown(typed);
      EXPECT_EQ(decoder.state(), plat::KD_NORMAL) << "typed " << shown(typed);
    }
  }
}

// One step of a script: bytes arriving at a time (none: only a look), then
// the look the console makes after each read.
struct Step {
  uint64_t at;
  std::string bytes;
  std::vector<int> keys;  // what comes out at this step
  int wait;               // what wait() tells after it
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

TEST(KeyDecoder, HeldKeysGoWhenTheirTimeHasPassed) {
  const int HOLD = static_cast<int>(ESC_HOLD_MS);
  const Script scripts[] = {
      {"a lone ESC is held, then released",
       {{0, "\x1b", {}, HOLD}, {HOLD - 1, "", {}, 1}, {HOLD, "", {27}, -1}}},
      {"ESC and a letter in separate reads is Alt",
       {{0, "\x1b", {}, HOLD}, {10, "c", {0, 0x2E}, -1}}},
      {"once the ESC has gone, a letter is a letter of its own",
       {{0, "\x1b", {}, HOLD}, {HOLD, "", {27}, -1}, {HOLD + 1, "c", {'c'}, -1}}},
      {"bytes read before the look finish the sequence",
       {{0, "\x1b", {}, HOLD}, {30, "[", {}, HOLD - 30}, {HOLD + 10, "A", {0, 0x48}, -1}}},
      {"a second ESC starts the hold again",
       {{0, "\x1b", {}, HOLD}, {40, "\x1b", {27}, HOLD}, {HOLD + 10, "", {}, 30},
        {HOLD + 40, "", {27}, -1}}},
      {"a cut-off CSI comes out as typed",
       {{0, "\x1b[1;5", {}, HOLD}, {HOLD, "", {27, '[', '1', ';', '5'}, -1}}},
      {"a cut-off ESC [ [ comes out as typed",
       {{0, "\x1b[[", {}, HOLD}, {HOLD, "", {27, '[', '['}, -1}}},
      {"ESC O alone is Alt+O",
       {{0, "\x1bO", {}, HOLD}, {HOLD, "", {0, 0x18}, -1}}},
      {"nothing held, nothing to wait for",
       {{0, "x", {'x'}, -1}, {HOLD * 10, "", {}, -1}}},
  };
  for (const Script& s : scripts) {
    KeyDecoder decoder;
    std::deque<uint8_t> keys;
    for (const Step& step : s.steps) {
      decoder.input(reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size(), step.at, keys);
      decoder.release(step.at, keys);
      EXPECT_EQ(take(keys), step.keys) << s.name << ", at " << step.at;
      EXPECT_EQ(decoder.wait(step.at), step.wait) << s.name << ", at " << step.at;
    }
  }
}

}  // namespace
