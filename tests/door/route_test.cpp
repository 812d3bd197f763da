// Routing of keys and output between the local console and the caller.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "door/comport.h"
#include "door/lansi.h"
#include "door/route.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "doubles/manualclock.h"
#include "platform/console/console.h"

namespace {

constexpr uint16_t REMOTE_RUN =
    IO_PORT_OPEN | IO_REMOTE_OUT | IO_REMOTE_IN | IO_LOCAL_OUT | IO_LOCAL_IN | IO_CARRIER;
constexpr uint16_t LOCAL_RUN = IO_LOCAL_OUT | IO_LOCAL_IN;

// Puts fresh doubles behind the services for each test and selects port 1. IoState is left to the
// test, since its bits decide which sides are read and written.
class RouteTest : public ::testing::Test {
protected:
  void SetUp() override {
    guard.console(con).fossil(line).clock(clock);
    comsetport(1);
    // The parser state is global: a sequence left unfinished by an earlier test would swallow this
    // one's first characters.
    AnsiParser = AnsiParserState{};
  }
  void TearDown() override {
    IoState = 0;
  }
  std::string screenrow(int row, int n) const {
    std::string s;
    for (int c = 1; c <= n; ++c) s += static_cast<char>(con.cell(c, row).ch);
    return s;
  }

  plat::Console con{25};
  testsupport::FakeFossil line;
  // Its pause lets the test act "during" the wait.
  testsupport::ManualClock clock;
  // Members are destroyed in reverse order, so as the last one the guard puts the services back
  // while the doubles still exist.
  testsupport::DoubleGuard guard;
};

struct KeyCase {
  const char* name;
  uint16_t io;
  std::vector<uint8_t> local;   // bytes from the sysop's keyboard
  std::string remote;           // bytes from the caller
  std::string duringpause;      // caller bytes that arrive within the 50 ms
  int16_t sysop, caller;
  size_t pauses;
};

// The bytes 0, 0x2E give KEY_ALT_C to the sysop in a remote run but to the caller in a local one,
// where the keyboard plays the caller's part. A zero from the caller costs one pause even when its
// second byte is already waiting.
const KeyCase KEYS[] = {
    {"both sides in one call", REMOTE_RUN, {'s'}, "c", "", 's', 'c', 0},
    {"caller extended key within the pause", REMOTE_RUN, {}, std::string(1, '\0'), "\x23", KEY_NONE, KEY_ALT_H, 1},
    {"caller lone zero is dropped", REMOTE_RUN, {}, std::string(1, '\0'), "", KEY_NONE, KEY_NONE, 1},
    {"sysop Alt-C in a remote run", REMOTE_RUN, {0, 0x2E}, "", "", KEY_ALT_C, KEY_NONE, 0},
    {"sysop Alt-C in a local run", LOCAL_RUN, {0, 0x2E}, "", "", KEY_NONE, KEY_ALT_C, 0},
    {"local run ignores the line", LOCAL_RUN, {}, "c", "", KEY_NONE, KEY_NONE, 0},
    {"before the port is open", 0, {'k'}, "", "", KEY_NONE, 'k', 0},
    {"caller without carrier", static_cast<uint16_t>(REMOTE_RUN & ~IO_CARRIER), {}, "c", "", KEY_NONE, KEY_NONE, 0},
    {"high byte is a character", REMOTE_RUN, {0xE1}, "\xFF", "", 0xE1, 0xFF, 0},
    {"caller cannot type a sysop hot key", REMOTE_RUN, {}, std::string("\0\x10", 2), "", KEY_NONE, KEY_ALT_Q, 1},
};

class DgetkeyTest : public RouteTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DgetkeyTest, Keys) {
  const KeyCase& k = GetParam();
  IoState = k.io;
  con.pushkeys(k.local);
  line.type(k.remote);
  clock.onpause = [&](unsigned) { line.type(k.duringpause); };
  // Filled beforehand, so a half that the call leaves unset shows up as 77 and not as an
  // indeterminate value.
  int16_t sysop = 77, caller = 77;
  dgetkey(&sysop, &caller);
  EXPECT_EQ(sysop, k.sysop);
  EXPECT_EQ(caller, k.caller);
  // The count is checked first, because the loop below passes on an empty list.
  ASSERT_EQ(clock.pauses.size(), k.pauses);
  for (unsigned ms : clock.pauses) EXPECT_EQ(ms, EXTKEY_PAUSE_MS);
  // Both channels are enabled again afterwards, whatever the call saw.
  uint16_t expect = k.io | IO_LOCAL_IN;
  // For the case that starts from 0, this leaves IO_LOCAL_IN alone.
  EXPECT_EQ(IoState, expect);
}

INSTANTIATE_TEST_SUITE_P(Cases, DgetkeyTest, ::testing::ValuesIn(KEYS),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string n;
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must stay unique: "caller lone zero is dropped" becomes
                           // caller_lone_zero_is_dropped.
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST_F(RouteTest, CallerKeyOfTheSysopHalfIsLeftForTheNextCall) {
  // The sysop's keyboard sees only its own keys; the caller's second byte
  // waits for the caller half of the next call.
  IoState = REMOTE_RUN;
  line.type("ab");
  int16_t sysop, caller;
  dgetkey(&sysop, &caller);
  EXPECT_EQ(caller, 'a');
  EXPECT_EQ(sysop, KEY_NONE);
  dgetkey(&sysop, &caller);
  EXPECT_EQ(caller, 'b');
}

TEST_F(RouteTest, LocalKeyFirstAndBothReported) {
  IoState = REMOTE_RUN;
  con.pushkeys({'l'});
  line.type("r");
  // 3 stands for a key on both sides, and 2 for the caller alone once dgetch has taken the local
  // key.
  EXPECT_EQ(dkbhit(), 3);
  EXPECT_EQ(dgetch(), 'l');
  EXPECT_EQ(dkbhit(), 2);
  EXPECT_EQ(dgetch(), 'r');
  EXPECT_EQ(dkbhit(), 0);
  EXPECT_EQ(dgetch(), -1);
}

TEST_F(RouteTest, TakeKeyTakesOnlyAnAskedExtendedKey) {
  struct Case {
    const char* what;
    std::vector<uint8_t> waiting;
    int16_t taken;
    std::vector<int> left;  // what the keyboard gives afterwards, in order
  } cases[] = {
      {"nothing waits", {}, KEY_NONE, {}},
      {"a key behind a character", {'x', 0, 0x23}, KEY_ALT_H, {'x'}},
      {"the first asked key of two", {0, 0x23, 0, 0x10}, KEY_ALT_H, {0, 0x10}},
      {"a key not asked for stays", {0, 0x2E, 'y'}, KEY_NONE, {0, 0x2E, 'y'}},
      {"a zero whose scan code is still to come", {0}, KEY_NONE, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    con.pushkeys(c.waiting);
    EXPECT_EQ(dtakekey({KEY_ALT_Q, KEY_ALT_H}), c.taken);
    std::vector<int> left;
    while (con.kbhit()) left.push_back(con.getch());
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(RouteTest, DputcLocalOnlyWithoutCaller) {
  IoState = LOCAL_RUN;
  dputc('x');
  EXPECT_EQ(con.cell(1, 1).ch, 'x');
  EXPECT_EQ(line.sent, "");
}

TEST_F(RouteTest, DputcBothSides) {
  IoState = REMOTE_RUN;
  // The caller gets the sequence raw, while the local parser must keep its state across three
  // calls, so that only the y lands on the screen.
  dputc('\x1b');
  dputc('[');
  dputc('K');
  dputc('y');
  EXPECT_EQ(line.sent, "\x1b[Ky");
  EXPECT_EQ(screenrow(1, 2), "y ");
}

TEST_F(RouteTest, NothingWrittenBeforeThePortIsOpen) {
  IoState = 0;
  dputc('x');
  dprintf("hello");
  EXPECT_EQ(con.cell(1, 1).ch, ' ');
  EXPECT_EQ(line.sent, "");
}

TEST_F(RouteTest, DprintfSendsTheFormattedBytesAndInterpretsLocally) {
  IoState = REMOTE_RUN;
  dprintf("%s%3d %s\n", "\x1b[1;33m", 7, "areas");
  EXPECT_EQ(line.sent, "\x1b[1;33m  7 areas\r\n");
  EXPECT_EQ(screenrow(1, 9), "  7 areas");
  // Column 3 holds the 7, which %3d pads to three places. ANSI yellow is 6 in PC colours and bold
  // adds 8, giving 0x0E.
  EXPECT_EQ(con.cell(3, 1).attr, 0x0E);
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 2);
}

TEST_F(RouteTest, DprintfCutsAtEachBuffer) {
  IoState = REMOTE_RUN;
  // As many characters as the 25 by 80 screen has cells, so the count below loses none to
  // scrolling.
  std::string text(2000, 'z');
  dprintf("%s", text.c_str());
  // The line gets what the output buffer holds; the screen what lprintf's holds.
  EXPECT_EQ(line.sent, std::string(DOUT_BUFFER - 1, 'z'));
  int written = 0;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) written += con.cell(col, row).ch == 'z';
  EXPECT_EQ(written, static_cast<int>(LOUT_BUFFER - 1));
}

TEST_F(RouteTest, LprintfIsLocalOnly) {
  IoState = REMOTE_RUN;
  // The sequence names the row first and cell() the column first, so 2;3 is cell(3, 2).
  lprintf("%c[2;3H%s", 0x1B, "at");
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(con.cell(3, 2).ch, 'a');
}

}  // namespace
