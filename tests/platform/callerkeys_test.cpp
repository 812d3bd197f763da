// A caller's edit keys (CallerEditKeys) as tables: the bytes a terminal of
// today sends, the key bytes the door takes. DEL is Backspace; Left, Right
// and Delete are the PC's extended keys; every other sequence is nothing;
// anything else passes as typed.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line/keydecoder.h"

namespace {

using plat::ESC_HOLD_MS;
using plat::KeyDecoder;
using plat::KS_CALLER;

std::vector<int> take(std::deque<uint8_t>& keys) {
  std::vector<int> k(keys.begin(), keys.end());
  keys.clear();
  return k;
}

struct KeyCase {
  std::string typed;
  std::vector<int> keys;
};

// Each typed in one read and looked at once, before any hold has passed.
TEST(CallerKeys, WhatATerminalSendsBecomesTheKeyTheDoorTakes) {
  const int ESC = 27;
  const KeyCase cases[] = {
      // The keys the door acts on.
      {"\x7f", {8}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1b[C", {0, 0x4D}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1bOD", {0, 0x4B}},
      {"\x1bOC", {0, 0x4D}},
      {"\x1b[1;5D", {0, 0x4B}},  // with a modifier: the same key
      {"\x1b[1;2C", {0, 0x4D}},
      {"\x1b[3;5~", {0, 0x53}},
      // Every other sequence is ignored whole, parameters and all.
      {"\x1b[A", {}},
      {"\x1b[B", {}},
      {"\x1bOA", {}},
      {"\x1bOB", {}},
      {"\x1b[H", {}},
      {"\x1b[F", {}},
      {"\x1b[1~", {}},
      {"\x1b[4~", {}},
      {"\x1b[2~", {}},   // Insert
      {"\x1b[5~", {}},   // Page Up
      {"\x1bOP", {}},    // F1
      {"\x1b[15~", {}},  // F5
      {"\x1b[24;2~", {}},
      {"\x1b[[A", {}},   // the Linux console's F1
      {"\x1b[1;5A", {}},
      {"\x1bOM", {}},    // the keypad's Enter in application mode
      {"\x1b[Z", {}},    // Shift-Tab
      {"\x1b[99~", {}},
      {"\x1b[200~", {}},  // a paste bracket
      // Between the keys, what was typed.
      {"19\x7f@0\r", {'1', '9', 8, '@', '0', 13}},
      {"ab\x1b[Dc", {'a', 'b', 0, 0x4B, 'c'}},
      {"x\x1b[Ay", {'x', 'y'}},
      {"\b", {8}},
      // A caller has no Alt keys: ESC and a letter are two keys.
      {"\x1bq", {ESC, 'q'}},
      {"\x1b" "c", {ESC, 'c'}},
      {"\x1b-", {ESC, '-'}},
      {"\x1b\x1b[D", {ESC, 0, 0x4B}},
      // A DOS terminal's extended key passes as it came.
      {std::string("\0K", 2), {0, 'K'}},
      {std::string("\0\x10", 2), {0, 0x10}},
      // A control byte ends a sequence and is a key of its own.
      {"\x1b[3\r", {13}},
      {"\x1bO\r", {13}},
      {"\x1b[[\b", {8}},
      {"\x1bO\x7f", {8}},
      {"\x1b[1;\x1b[C", {0, 0x4D}},
  };
  for (const KeyCase& c : cases) {
    KeyDecoder decoder(KS_CALLER);
    std::deque<uint8_t> keys;
    decoder.input(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size(), 1000, keys);
    decoder.release(1000, keys);
    EXPECT_EQ(take(keys), c.keys) << "typed " << testing::PrintToString(c.typed);
    EXPECT_EQ(decoder.wait(1000), -1) << "typed " << testing::PrintToString(c.typed);
  }
}

struct Step {
  uint64_t at;
  std::string bytes;
  std::vector<int> keys;  // what comes out after the look at this time
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

// The same hold as the sysop's keys: a lone ESC lands when it is over, and
// what a cut-off sequence held comes out as typed.
TEST(CallerKeys, ALoneEscIsTheEscKeyAfterTheHold) {
  const uint64_t HOLD = ESC_HOLD_MS;
  const Script scripts[] = {
      {"a lone ESC", {{0, "\x1b", {}}, {HOLD - 1, "", {}}, {HOLD, "", {27}}}},
      {"ESC, then a letter in time", {{0, "\x1b", {}}, {10, "x", {27, 'x'}}}},
      {"ESC, then a sequence's rest in time", {{0, "\x1b", {}}, {10, "[", {}}, {20, "D", {0, 0x4B}}}},
      {"ESC O held alone is typed", {{0, "\x1bO", {}}, {HOLD, "", {27, 'O'}}}},
      {"a cut-off CSI is typed", {{0, "\x1b[3", {}}, {HOLD, "", {27, '[', '3'}}}},
      {"a cut-off ESC [ [ is typed", {{0, "\x1b[[", {}}, {HOLD, "", {27, '[', '['}}}},
  };
  for (const Script& s : scripts) {
    KeyDecoder decoder(KS_CALLER);
    std::deque<uint8_t> keys;
    for (const Step& step : s.steps) {
      decoder.input(reinterpret_cast<const uint8_t*>(step.bytes.data()), step.bytes.size(), step.at, keys);
      decoder.release(step.at, keys);
      EXPECT_EQ(take(keys), step.keys) << s.name << ", at " << step.at;
    }
    EXPECT_EQ(decoder.wait(s.steps.back().at), -1) << s.name;
  }
}

}  // namespace
