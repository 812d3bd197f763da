// Colour strings and cursor sequences: the exact bytes handed out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "door/ansiseq.h"
#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "platform/os/heap.h"

namespace {

std::string esc(const std::string& s) { return "\x1b" + s; }

struct ColourStep {
  int16_t fg, bg;
  std::string expected;
};

// One run from start-up: each call depends on the calls before it.
TEST(AnsiColour, RunFromStartUp) {
  ansiinit();
  const ColourStep steps[] = {
      {7, 0, esc("[0;37;40m")},  // the first call is always a full entry
      {7, 0, ""},
      {11, 0, esc("[1;33m")},
      {11, 4, esc("[44m")},
      {2, 1, esc("[0;32;41m")},
      {8, 1, esc("[1;30m")},
      {14, 14, esc("[1;36;46m")},
      {14, 14, esc("[46m")},  // 14 is no background: changed on every call
      {14, 6, ""},            // the pair was stored reduced
      {20, 6, esc("[0;34m")},
      {20, 6, esc("[0;34m")},
      {15, 7, esc("[1;37;47m")},
      {0, 0, esc("[0;30;40m")},
  };
  for (const ColourStep& s : steps) {
    const char* got = ansicolour(s.fg, s.bg);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), s.expected) << "ansicolour(" << s.fg << ", " << s.bg << ")";
  }
}

TEST(AnsiColour, FirstCallAfterInitIsFull) {
  ansiinit();
  EXPECT_EQ(std::string(ansicolour(14, 1)), esc("[1;36;41m"));
}

// A prompt colour byte with its top bit set gives a negative background;
// the look-up must stay inside the table rather than read before it.
TEST(AnsiColour, NegativeArgumentsStayInsideTheTables) {
  ansiinit();
  EXPECT_EQ(std::string(ansicolour(14, -7)), esc("[1;36;41m"));
  EXPECT_EQ(std::string(ansicolour(-2, -7)), esc("[1;36;41m"));
}

TEST(AnsiColour, TablesComeFromTheCheckedHeap) {
  std::unique_ptr<plat::HeapServices> small(plat::newheap(64));
  testsupport::DoubleGuard guard;
  guard.heap(*small);
  testsupport::Capture cap;
  try {
    ansiinit();
    ADD_FAILURE() << "ansiinit returned with a heap too small for its tables";
  } catch (const testsupport::FatalExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_NE(cap.text().find("Memory allocation error"), std::string::npos) << cap.text();
}

TEST(AnsiSequences, CursorAndClear) {
  char buf[17];
  EXPECT_EQ(std::string(ansigoto(buf, 10, 5)), esc("[5;10H"));
  EXPECT_EQ(std::string(ansileft(buf, 3)), esc("[3D"));
  EXPECT_EQ(std::string(ansiright(buf, 12)), esc("[12C"));
  EXPECT_EQ(std::string(ansiclreol(buf)), esc("[K"));
  EXPECT_EQ(ansiclreol(buf), buf);
}

TEST(AnsiSequences, NumbersAreWrittenAsDecimals) {
  struct Case {
    int16_t n;
    const char* digits;
  } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {99, "99"}, {100, "100"}, {-1, "-1"}, {32767, "32767"},
               {-32768, "-32768"}};
  char buf[17];
  for (const Case& c : cases) {
    const std::string d = c.digits;
    EXPECT_EQ(std::string(ansileft(buf, c.n)), esc("[" + d + "D"));
    EXPECT_EQ(std::string(ansiright(buf, c.n)), esc("[" + d + "C"));
    EXPECT_EQ(std::string(ansigoto(buf, c.n, 3)), esc("[3;" + d + "H"));
    EXPECT_EQ(std::string(ansigoto(buf, 21, c.n)), esc("[" + d + ";21H"));
  }
}

TEST(AnsiSequences, StatedBufferSizesHoldEveryValue) {
  char go[17], left[10], right[10], eol[4];
  EXPECT_EQ(std::strlen(ansigoto(go, -32768, -32768)), 16u);
  EXPECT_EQ(std::strlen(ansileft(left, -32768)), 9u);
  EXPECT_EQ(std::strlen(ansiright(right, -32768)), 9u);
  EXPECT_EQ(std::strlen(ansiclreol(eol)), 3u);
}

}  // namespace
