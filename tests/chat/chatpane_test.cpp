// Pane editing in the default window: the sysop's pane is 69 columns by 8
// lines at column 6, row 3; the caller's pane starts on row 12; a full pane
// scrolls by 4 lines.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "chatfixture.h"
#include "door/route.h"

namespace {

using chattest::ChatFixture;
using chattest::ESC;
using chattest::go;

constexpr int16_t BS = 8;
constexpr int16_t CR = 13;
constexpr int16_t CTRL_R = 18;
constexpr int16_t L = KEY_LEFT;
constexpr int16_t R = KEY_RIGHT;
constexpr int16_t DEL = KEY_DELETE;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }
std::string sp(int n) { return rep(' ', n); }
std::string csi(const std::string& s) { return std::string(1, ESC) + "[" + s; }

struct EditCase {
  std::string name;
  std::string typed;              // typed into the sysop's pane first ('\r' is Enter)
  std::vector<int16_t> keys;      // then these keys; only their output is checked
  std::vector<std::string> lines; // the pane's lines from the top; the rest empty
  int16_t line, col;
  std::string bytes;              // what the caller receives for keys
  // False where a case settles text and cursor alone; bytes is then just a filler and is not
  // compared.
  bool checkbytes = true;
  // A percentage of the pane's lines, rounded down: 50 of 8 lines scrolls by 4, while 30 gives 2.4
  // and so scrolls by 2.
  int16_t scrollsize = 50;
};

// Ends with Enter after the last label, so the cursor stands one line below it. numbered(7) + "L7"
// thus fills the 8 lines without scrolling, while the eighth Enter in numbered(8) already scrolls.
std::string numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "L" + std::to_string(i) + "\r";
  return s;
}

std::vector<EditCase> editcases() {
  const std::string a50 = rep('a', 50), b18 = rep('b', 18);
  return {
      {"backspace inside a line", "abcd", {L, L, BS}, {"acd"}, 0, 1,
       csi("1D") + csi("1D") + go(7, 3) + "cd" + go(9, 3) + sp(66) + go(7, 3)},
      {"delete inside a line", "abcd", {L, L, L, DEL}, {"acd"}, 0, 1,
       csi("1D") + csi("1D") + csi("1D") + go(7, 3) + "cd" + go(9, 3) + sp(66) + go(7, 3)},
      {"typing overwrites", "abcd", {L, L, L, 'X'}, {"aXcd"}, 0, 2,
       csi("1D") + csi("1D") + csi("1D") + "X"},
      {"right arrow at the end types a space", "abc", {R}, {"abc "}, 0, 4, " "},
      {"right arrow inside moves", "abc", {L, R}, {"abc"}, 0, 3, csi("1D") + csi("1C")},
      {"backspace at the end", "abc", {BS}, {"ab"}, 0, 2, "\b \b"},
      {"backspace of the only character", "a", {BS}, {""}, 0, 0, "\b \b"},
      {"backspace and left at column 0", "", {BS, L}, {""}, 0, 0, ""},
      {"backspace never joins lines", "ab\r", {BS, L}, {"ab"}, 1, 0, ""},
      {"delete at the end", "ab", {DEL}, {"ab"}, 0, 2, ""},
      {"enter leaves the text after the cursor", "abc", {L, L, CR}, {"abc"}, 1, 0,
       csi("1D") + csi("1D") + go(6, 4)},
      {"unhandled keys", "", {-1, 127, 27, 1, 10, 255, KEY_ALT_C, 0x4800, 0x3B00}, {""}, 0, 0, ""},
      // Both ends of each typeable range, and the keys just past them.
      {"edges of the typeable ranges", "", {31, ' ', '~', 127, 128, 254, 255}, {" ~\x80\xfe"}, 0, 4,
       " ~\x80\xfe"},
      {"ESC [ D from a caller is text", "", {27, '[', 'D'}, {"[D"}, 0, 2, "[D"},
      {"wrap carries the last word", a50 + " " + rep('b', 17), {'b'}, {a50, b18}, 1, 18,
       "b" + go(6, 3) + a50 + go(56, 3) + sp(19) + go(6, 3) + go(6, 4) + go(6, 4) + b18 +
           go(24, 4) + sp(51) + go(24, 4)},
      {"full line without a space", rep('x', 69), {}, {rep('x', 69)}, 1, 0, "", false},
      {"last word of 34 stays", rep('a', 34) + " " + rep('b', 34), {},
       {rep('a', 34) + " " + rep('b', 34)}, 1, 0, "", false},
      {"last word of 33 moves", rep('a', 35) + " " + rep('b', 33), {}, {rep('a', 35), rep('b', 33)}, 1,
       33, "", false},
      {"a space fills the line", rep('a', 68) + " ", {}, {rep('a', 68)}, 1, 0, "", false},
      {"right arrow at the end wraps", rep('a', 68), {R}, {rep('a', 68)}, 1, 0, "", false},
      {"enter on the last line scrolls", numbered(7) + "L7", {CR}, {"L4", "L5", "L6", "L7"}, 4, 0,
       go(6, 3) + "L4" + go(8, 3) + sp(67) + go(6, 4) + "L5" + go(8, 4) + sp(67) + go(6, 5) + "L6" +
           go(8, 5) + sp(67) + go(6, 6) + "L7" + go(8, 6) + sp(67) + go(6, 7) + go(6, 7) + sp(69) +
           go(6, 8) + go(6, 8) + sp(69) + go(6, 9) + go(6, 9) + sp(69) + go(6, 10) + go(6, 10) +
           sp(69) + go(6, 7)},
      {"wrap on the last line scrolls with the word", numbered(7) + a50 + " " + b18, {},
       {"L4", "L5", "L6", a50, b18}, 4, 18, "", false},
      {"scroll of the whole pane", numbered(8), {}, {}, 0, 0, "", false, 100},
      {"scroll step 2", numbered(8), {}, {"L2", "L3", "L4", "L5", "L6", "L7"}, 6, 0, "", false, 30},
  };
}

class EditTest : public ChatFixture, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTest, KeysGiveLinesCursorAndBytes) {
  const EditCase& c = GetParam();
  // Must come before chatopen, which works out the scroll step from it.
  ChatScrollSize = c.scrollsize;
  chatopen();
  type(&SysopPane, c.typed);
  // Drops the bytes of the opening and of the typed text, so that got holds the output of keys
  // alone.
  take();
  keys(&SysopPane, c.keys);
  const std::string got = take();

  // Runs over all lines of the pane, not just those listed, so text left behind below the expected
  // lines fails too.
  for (int16_t i = 0; i < SysopPane.lineCount; ++i) {
    const std::string want = i < static_cast<int16_t>(c.lines.size()) ? c.lines[i] : "";
    EXPECT_EQ(SysopPane.lines[i], want) << "line " << i;
    // The caller's screen, mirrored locally, shows the same text.
    EXPECT_EQ(screen(6, 3 + i, 69), want + sp(69 - static_cast<int>(want.size()))) << "row " << 3 + i;
  }
  EXPECT_EQ(SysopPane.cursorLine, c.line);
  EXPECT_EQ(SysopPane.cursorCol, c.col);
  EXPECT_EQ(con.cursorcol(), 6 + c.col);
  EXPECT_EQ(con.cursorrow(), 3 + c.line);
  if (c.checkbytes) {
    EXPECT_EQ(got, c.bytes);
  }
  // A write past the end of a line buffer can leave text and cursor right, so the heap is checked
  // as well.
  EXPECT_NE(heap->check(), plat::HEAP_CORRUPT);
  // The caller's pane was never touched.
  EXPECT_EQ(UserPane.lines[0][0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Cases, EditTest, ::testing::ValuesIn(editcases()), [](const auto& info) {
  std::string n;
  // GoogleTest accepts only letters, digits and underscores in a parameter name, and names must
  // stay unique after the replacement. The cast is needed because isalnum is undefined for
  // negative char values.
  for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

// The sysop's pane after the caller wrote in between: colours and an
// absolute position first, for every kind of output.
struct OwnerCase {
  const char* name;
  int16_t key;
  std::string bytes;
};

// Has to stand above OWNER, which copies it: objects of one file are initialised in the order of
// their definitions. It names no background because both panes use the same one, so the switch
// changes just the foreground.
const std::string SYSOP_COLOUR = csi("1;36m");

// After "ab" the sysop's cursor is in pane column 2, screen column 8. The left arrow therefore
// goes straight to go(7, 3) instead of sending a relative move, and delete at the end, having
// nothing to show, sends not even the colour.
const OwnerCase OWNER[] = {
    {"character", 'c', SYSOP_COLOUR + go(8, 3) + "c"},
    {"left arrow", L, SYSOP_COLOUR + go(7, 3)},
    {"right arrow at the end", R, SYSOP_COLOUR + go(8, 3) + " "},
    {"backspace at the end", BS, SYSOP_COLOUR + go(8, 3) + "\b \b"},
    {"enter", CR, SYSOP_COLOUR + go(6, 4)},
    {"delete at the end", DEL, ""},
};

class OwnerTest : public ChatFixture, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerTest, RetakesTheScreenAfterTheOtherPane) {
  chatopen();
  take();
  // Sends the bare letter, since the sysop's pane already owns the screen after chatopen.
  chatkey(&SysopPane, 'a');
  EXPECT_EQ(take(), "a");
  chatkey(&SysopPane, 'b');
  EXPECT_EQ(take(), "b");
  chatkey(&UserPane, 'x');
  EXPECT_EQ(take(), csi("1;32m") + go(6, 12) + "x");
  chatkey(&SysopPane, GetParam().key);
  EXPECT_EQ(take(), GetParam().bytes);
  EXPECT_EQ(screen(6, 12, 2), "x ");
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnerTest, ::testing::ValuesIn(OWNER));

using PaneTest = ChatFixture;

TEST_F(PaneTest, CtrlRFromTheCallerRewritesFrameAndBothPanes) {
  chatopen();
  type(&SysopPane, "hi");
  type(&UserPane, "yo");
  // Stray output over the window, as a screen would get it from elsewhere.
  con.gotoxy(10, 5);
  con.putch('#');
  // The frame's corner; the mark before it hit an empty cell of the sysop's pane. The redraw has
  // to restore both.
  con.gotoxy(5, 2);
  con.putch('#');
  take();

  chatkey(&UserPane, CTRL_R);
  const std::string got = take();
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(got.rfind(csi("0;34;46m") + go(5, 2) + "\xc9Sysop", 0), 0u);
  // Neither text occurs in the frame's labels, so the first match is pane text.
  const size_t yo = got.find("yo"), hi = got.find("hi");
  ASSERT_NE(yo, std::string::npos);
  ASSERT_NE(hi, std::string::npos);
  EXPECT_LT(yo, hi) << "the caller's pane first";
  EXPECT_EQ(got.substr(got.size() - go(8, 3).size()), go(8, 3));
  // The sysop's pane is painted last and owns the screen, even though the caller asked for the
  // redraw. The caller's next key must therefore send colour and position again.
  EXPECT_EQ(ChatOwner, CHAT_SYSOP);
  EXPECT_EQ(screen(5, 2, 3), "\xc9Sy");
  EXPECT_EQ(screen(6, 3, 4), "hi  ");
  EXPECT_EQ(screen(10, 5, 1), " ");
  EXPECT_EQ(screen(6, 12, 3), "yo ");
  EXPECT_EQ(UserPane.cursorCol, 2);

  chatkey(&UserPane, 'z');
  EXPECT_EQ(take(), csi("1;32m") + go(8, 12) + "z");
}

// An edit leaves a pane's redraw range at one line from a column; Ctrl-R
// still rewrites every line of both panes.
TEST_F(PaneTest, CtrlRAfterAnEditRewritesBothPanesWhole) {
  chatopen();
  for (ChatPane* pane : {&SysopPane, &UserPane}) {
    type(pane, "ab");
    keys(pane, {CR});
    type(pane, "cde");
    keys(pane, {L, DEL});
  }
  for (int row : {3, 4, 12, 13}) {
    con.gotoxy(6, row);
    con.putch('#');
  }
  chatkey(&SysopPane, CTRL_R);
  EXPECT_EQ(screen(6, 3, 3), "ab ");
  EXPECT_EQ(screen(6, 4, 3), "cd ");
  EXPECT_EQ(screen(6, 12, 3), "ab ");
  EXPECT_EQ(screen(6, 13, 3), "cd ");
}

TEST_F(PaneTest, ScrollReusesTheDroppedLinesBuffers) {
  chatopen();
  type(&UserPane, numbered(7) + "L7");
  // A set ignores the order, so it stays equal when the line pointers are rotated and differs if a
  // buffer is replaced.
  const std::set<char*> before(UserPane.lines, UserPane.lines + UserPane.lineCount);
  char* const dropped = UserPane.lines[0];
  const int blocks = blocksinuse();

  chatkey(&UserPane, CR);

  const std::set<char*> after(UserPane.lines, UserPane.lines + UserPane.lineCount);
  EXPECT_EQ(after, before);
  EXPECT_EQ(UserPane.lines[4], dropped);
  EXPECT_EQ(blocksinuse(), blocks);
  EXPECT_STREQ(UserPane.lines[0], "L4");
  EXPECT_EQ(UserPane.cursorLine, 4);
  EXPECT_EQ(screen(6, 12, 3), "L4 ");
  EXPECT_EQ(screen(6, 16, 3), "   ");
}

TEST_F(PaneTest, WidestPaneWrapsItsLongestWord) {
  // Zero margins are repaired to columns 1 to 79, which leaves 77 inside the frame. The typed line
  // fills that exactly: 39 + 1 + 37.
  ChatWindowTop = ChatWindowBottom = ChatWindowLeft = ChatWindowRight = 0;
  chatopen();
  ASSERT_EQ(SysopPane.width, 77);
  const std::string word = rep('w', 37);
  type(&SysopPane, rep('a', 39) + " " + word);
  EXPECT_STREQ(SysopPane.lines[0], rep('a', 39).c_str());
  EXPECT_STREQ(SysopPane.lines[1], word.c_str());
  EXPECT_EQ(SysopPane.cursorCol, 37);
  EXPECT_EQ(screen(2, 3, 37), word);
  EXPECT_NE(heap->check(), plat::HEAP_CORRUPT);
}

}  // namespace
