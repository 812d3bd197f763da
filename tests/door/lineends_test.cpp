// Line ends on the caller's line: every LF of the door's text reaches the
// caller after a CR, unless the byte sent just before it was a CR, so a
// terminal that does not go back to the left edge on a line feed shows
// the lines the local screen shows. Nothing else changes, on either side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/comport.h"
#include "door/lansi.h"
#include "door/route.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "platform/console/console.h"

namespace {

constexpr uint16_t REMOTE_RUN =
    IO_PORT_OPEN | IO_REMOTE_OUT | IO_REMOTE_IN | IO_LOCAL_OUT | IO_LOCAL_IN | IO_CARRIER;

class LineEnds : public ::testing::Test {
protected:
  void SetUp() override {
    guard.console(con).fossil(line);
    comsetport(1);
    AnsiParser = AnsiParserState{};
    CallerTextOut = true;
    CallerLastByte = 0;
    IoState = REMOTE_RUN;
  }
  void TearDown() override {
    IoState = 0;
    CallerTextOut = true;
  }
  std::string row(int r, int n) const {
    std::string s;
    for (int c = 1; c <= n; ++c) s += static_cast<char>(con.cell(c, r).ch);
    return s;
  }

  plat::Console con{25};
  testsupport::FakeFossil line;
  testsupport::DoubleGuard guard;
};

// One write of the door: a character through dputc, or a text through dprintf.
struct Write {
  bool single;  // dputc, else dprintf
  std::string text;
};

Write onechar(char c) { return {true, std::string(1, c)}; }
Write formatted(const std::string& s) { return {false, s}; }

struct EndCase {
  const char* name;
  std::vector<Write> writes;
  std::string sent;
};

TEST_F(LineEnds, ACarriageReturnGoesBeforeEveryBareLineFeed) {
  const EndCase cases[] = {
      {"a line", {formatted("area\n")}, "area\r\n"},
      {"a CR before it already", {formatted("area\r\n")}, "area\r\n"},
      {"blank lines", {formatted("\nerror\n\n")}, "\r\nerror\r\n\r\n"},
      {"two CRs", {formatted("a\r\r\n")}, "a\r\r\n"},
      {"LF then CR", {formatted("a\n\rb")}, "a\r\n\rb"},
      {"character by character", {onechar('a'), onechar('\n'), onechar('\n')}, "a\r\n\r\n"},
      {"the CR of an earlier write counts", {onechar('\r'), formatted("\n")}, "\r\n"},
      {"and the other way round", {formatted("x\r"), onechar('\n')}, "x\r\n"},
      {"the LF of an earlier write does not", {formatted("x\n"), onechar('\n')}, "x\r\n\r\n"},
      {"other bytes unchanged", {formatted("\x1b[K\b \b\x0b\x0c\x07\x8d\xff"), onechar('\x0a')},
       "\x1b[K\b \b\x0b\x0c\x07\x8d\xff\r\n"},
  };
  for (const EndCase& c : cases) {
    line.sent.clear();
    CallerLastByte = 0;
    for (const Write& w : c.writes) {
      if (w.single)
        dputc(static_cast<unsigned char>(w.text[0]));
      else
        dprintf("%s", w.text.c_str());
    }
    EXPECT_EQ(line.sent, c.sent) << c.name;
  }
}

TEST_F(LineEnds, TheLocalScreenShowsTheSameLines) {
  dprintf("ab\ncd");
  EXPECT_EQ(line.sent, "ab\r\ncd");
  EXPECT_EQ(row(1, 3), "ab ");
  EXPECT_EQ(row(2, 3), "cd ");
  EXPECT_EQ(con.wherex(), 3);
  EXPECT_EQ(con.wherey(), 2);
}

TEST_F(LineEnds, WithoutTheTextRuleBytesGoAsTheyAre) {
  CallerTextOut = false;
  dprintf("a\nb");
  dputc('\n');
  EXPECT_EQ(line.sent, "a\nb\n");
}

TEST_F(LineEnds, NothingForACallerWhoIsNotThere) {
  IoState = IO_LOCAL_OUT | IO_LOCAL_IN;
  dprintf("a\n");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(row(1, 1), "a");
}

}  // namespace
