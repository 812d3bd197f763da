// The local ANSI interpreter as a table: bytes in, the screen model out.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "door/lansi.h"
#include "doubles/doubleguard.h"
#include "platform/console/console.h"

namespace {

constexpr char E = 0x1B;

// The window of the cases: away from the screen's corner, so that every
// position checked is window-relative.
constexpr int WL = 3, WT = 2, WR = 62, WB = 21;

// One sequence test. x and y count from 1 at the window's corner, not the screen's.
struct LansiCase {
  const char* name;
  // The cuts between pieces carry no meaning of their own: what has been collected so far lives in
  // AnsiParser, so a sequence may run across them.
  std::vector<std::string> input;  // one lputc run per piece
  int x, y;                        // window-relative cursor afterwards
  uint8_t attr;                    // current attribute afterwards
  // 8 while bold is on, else 0. It is added when a foreground colour is set, so it can differ from
  // what the attribute shows.
  int16_t bright;
  std::string row1;                // expected start of window row 1 ("" = not checked)
  std::string row2;                // expected start of window row 2 ("" = not checked)
};

std::string esc(const std::string& s) { return std::string(1, E) + s; }

const LansiCase CASES[] = {
    {"bright then yellow", {esc("[1;33m")}, 1, 1, 0x0E, 8, "", ""},
    {"yellow then bright", {esc("[33;1m")}, 1, 1, 0x06, 8, "", ""},
    {"bright lasts into later sequences", {esc("[33;1m"), esc("[32m")}, 1, 1, 0x0A, 8, "", ""},
    {"background never bright", {esc("[1;44m")}, 1, 1, 0x17, 8, "", ""},
    {"reset to grey on black", {esc("[1;33;44m"), esc("[0;37;40m")}, 1, 1, 0x07, 0, "", ""},
    {"zero clears bright only", {esc("[1;33;44m"), esc("[0m")}, 1, 1, 0x1E, 0, "", ""},
    {"double zero clears bright", {esc("[1m"), esc("[00m")}, 1, 1, 0x07, 0, "", ""},
    {"empty m changes nothing", {esc("[1;33;44m"), esc("[m")}, 1, 1, 0x1E, 8, "", ""},
    {"blink changes nothing", {esc("[1;33;44m"), esc("[5m")}, 1, 1, 0x1E, 8, "", ""},
    // Next to the colour ranges: 29, 38, 39, 48 and 49 change nothing.
    {"38 changes nothing", {esc("[1;32;44m"), esc("[38m")}, 1, 1, 0x1A, 8, "", ""},
    {"39 changes nothing", {esc("[1;33;44m"), esc("[39m")}, 1, 1, 0x1E, 8, "", ""},
    {"48 changes nothing", {esc("[1;33;44m"), esc("[48m")}, 1, 1, 0x1E, 8, "", ""},
    {"29 and 49 change nothing", {esc("[1;33;44m"), esc("[29;49m")}, 1, 1, 0x1E, 8, "", ""},
    {"first colours of the ranges", {esc("[1;33;44m"), esc("[30;40m")}, 1, 1, 0x08, 8, "", ""},
    {"last colours of the ranges", {esc("[33;44m"), esc("[37;47m")}, 1, 1, 0x77, 0, "", ""},
    {"empty parameter is skipped", {esc("[;1;31m")}, 1, 1, 0x0C, 8, "", ""},
    {"colour map", {esc("[31;46m")}, 1, 1, 0x34, 0, "", ""},
    {"goto column and row", {esc("[5;10H")}, 10, 5, 0x07, 0, "", ""},
    {"goto without column stays", {"ab", esc("[10H")}, 3, 1, 0x07, 0, "ab", ""},
    {"goto row 0 stays", {"ab", esc("[0;5H")}, 3, 1, 0x07, 0, "ab", ""},
    {"goto past window stays", {"ab", esc("[5;61H")}, 3, 1, 0x07, 0, "ab", ""},
    {"goto last cell of window", {esc("[20;60H")}, 60, 20, 0x07, 0, "", ""},
    {"left past edge stays", {"x", esc("[3D")}, 2, 1, 0x07, 0, "x", ""},
    {"left", {"abcd", esc("[2D")}, 3, 1, 0x07, 0, "abcd", ""},
    {"right", {esc("[12C")}, 13, 1, 0x07, 0, "", ""},
    {"down and up", {esc("[4B"), esc("[1A")}, 1, 4, 0x07, 0, "", ""},
    {"up past top stays", {esc("[3;2H"), esc("[3A")}, 2, 3, 0x07, 0, "", ""},
    {"move counts only the first number", {esc("[2;9C")}, 3, 1, 0x07, 0, "", ""},
    {"save and restore", {esc("[3;4H"), esc("[s"), "abc\nxy", esc("[u")}, 4, 3, 0x07, 0, "", ""},
    {"restore before save stays", {"ab", esc("[u")}, 3, 1, 0x07, 0, "ab", ""},
    {"clear to end of line", {"abcdef", esc("[4D"), esc("[K")}, 3, 1, 0x07, 0, "ab    ", ""},
    {"unknown final shown as text", {esc("[2f")}, 5, 1, 0x07, 0, esc("[2f"), ""},
    {"lone ESC shown as text", {esc("x")}, 3, 1, 0x07, 0, esc("x"), ""},
    {"split over calls", {std::string(1, E), "[", "1;3", "3m", "A"}, 2, 1, 0x0E, 8, "A", ""},
    {"line feed returns to the left", {"ab\ncd"}, 3, 2, 0x07, 0, "ab", "cd"},
    {"ESC then line feed does not return", {"ab", esc("\n"), "c"}, 5, 2, 0x07, 0, "ab" + esc(""), "   c"},
    {"over-long sequence is cut",
     {esc("[" + std::string(100, ';') + "z"), esc("[1;33m")}, 21, 2, 0x0E, 8,
     esc("[" + std::string(58, ';')), std::string(19, ';') + "z"},
};

class LansiTest : public ::testing::TestWithParam<LansiCase> {
protected:
  void SetUp() override {
    guard.console(con);
    // The parser is a global, so a sequence left open by an earlier test would swallow the first
    // characters of this one.
    AnsiParser = AnsiParserState{};
    // Set on the console directly; the cases then move within it.
    con.window(WL, WT, WR, WB);
  }

  // The characters of window row y from its left edge.
  std::string row(int y, size_t n) const {
    std::string s;
    // cell() takes screen positions, so window row 1 is screen row WT, hence the - 1.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(con.cell(WL + static_cast<int>(i), WT + y - 1).ch);
    return s;
  }

  plat::Console con{25};
  testsupport::DoubleGuard guard;
};

TEST_P(LansiTest, Screen) {
  const LansiCase& c = GetParam();
  for (const std::string& piece : c.input)
    for (unsigned char ch : piece) lputc(ch);
  EXPECT_EQ(con.wherex(), c.x);
  EXPECT_EQ(con.wherey(), c.y);
  EXPECT_EQ(con.attribute(), c.attr);
  EXPECT_EQ(AnsiParser.bright, c.bright);
  // Holds for the whole table: a case has to end outside a sequence, or it fails here.
  EXPECT_EQ(AnsiParser.state, ANSI_NORMAL);
  if (!c.row1.empty()) {
    EXPECT_EQ(row(1, c.row1.size()), c.row1);
  }
  if (!c.row2.empty()) {
    EXPECT_EQ(row(2, c.row2.size()), c.row2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LansiTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LansiCase>& info) {
                           // Test names may hold just letters, digits and underscores, so two case
                           // names must not differ in punctuation alone.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Everything the interpreter and its screen hold after some output.
std::string outcome(const plat::Console& con) {
  // Packs screen and parser state into one string, so that two ways of output can be compared with
  // a single ==.
  std::string s;
  // Covers the whole screen and not just the window, so a stray write outside the window counts as
  // a difference too.
  for (int row = 1; row <= con.rows(); ++row)
    for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) {
      s += static_cast<char>(con.cell(col, row).ch);
      s += static_cast<char>(con.cell(col, row).attr);
    }
  s += " at " + std::to_string(con.cursorcol()) + "," + std::to_string(con.cursorrow());
  s += " attr " + std::to_string(con.attribute());
  // Copied by length, so the comparison takes in exactly the characters collected and does not
  // depend on a terminator.
  s += " state " + std::to_string(AnsiParser.state) + " collected " +
       std::string(AnsiParser.collected, static_cast<size_t>(AnsiParser.length));
  s += " saved " + std::to_string(AnsiParser.savedcol) + "," + std::to_string(AnsiParser.savedrow);
  return s + " bright " + std::to_string(AnsiParser.bright);
}

// The text cut into runs at the given places, each run one lputrun.
std::string byruns(const std::string& text, const std::vector<size_t>& cuts) {
  plat::Console con{25};
  testsupport::DoubleGuard guard;
  guard.console(con);
  AnsiParser = AnsiParserState{};
  con.window(WL, WT, WR, WB);
  size_t from = 0;
  // Makes one run more than there are cuts, the last one reaching to the end of the text; with no
  // cuts that is the whole text. The cuts must be in ascending order, since to - from would wrap
  // around otherwise.
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : text.size();
    lputrun(reinterpret_cast<const uint8_t*>(text.data()) + from, to - from);
    from = to;
  }
  return outcome(con);
}

TEST(LansiRuns, RunsDoWhatLputcDoesWhereverTheyAreCut) {
  // Nothing in it is cleared or scrolled away again, so every step shows.
  const std::string text = esc("[20;1H") + "bottom\n\n" + esc("[6;1H") + esc("[1;33m") + "Yellow " +
                           esc("[0;37m") + "grey\nline two\n" + esc("[K") + esc("[9;10H") + "at" + esc("[s") + "X" +
                           esc("[2A") + esc("[3C") + "y" + esc("[u") + esc("[2f") + "q" + esc("Z") + esc("[44m") +
                           std::string(130, 'w') + "\r\b\a\n\n" + "after" + esc("[31;1m") + "z" + esc("\n") +
                           esc("[19;50H") + std::string(100, 'm') + "\nlast" + esc("[;32") + "7m" + esc("[");
  // The reference is made one character at a time with lputc; the runs have to match it in screen,
  // cursor, colours and parser state. The text ends in an unfinished ESC [, so collected
  // characters are part of the comparison.
  std::string expected;
  {
    // The inner block ends this console and its guard before byruns sets up its own.
    plat::Console con{25};
    testsupport::DoubleGuard guard;
    guard.console(con);
    AnsiParser = AnsiParserState{};
    con.window(WL, WT, WR, WB);
    for (unsigned char ch : text) lputc(ch);
    expected = outcome(con);
  }
  ASSERT_EQ(byruns(text, {}), expected);
  // Tries every position, so a cut falls inside each sequence, next to each line feed and within
  // the long stretches that wrap.
  for (size_t cut = 1; cut < text.size(); ++cut) ASSERT_EQ(byruns(text, {cut}), expected) << "cut at " << cut;
  // Many short runs in a row, with a piece of 3 cutting at 3, 6, 9 and so on. Pieces of 1 make
  // lputrun work character by character.
  for (size_t piece = 1; piece <= 7; ++piece) {
    std::vector<size_t> cuts;
    for (size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
    ASSERT_EQ(byruns(text, cuts), expected) << "pieces of " << piece;
  }
}

// Uses the fixture of the table without a parameter, so GetParam() must not be called here or in
// the tests below.
TEST_F(LansiTest, ClearWindowInCurrentColours) {
  // Widened to the full screen for the fill, so that the cells around the window hold a mark that
  // a clear going too far would wipe out.
  con.window(1, 1, 80, 25);
  for (int i = 0; i < 80 * 25; ++i) con.putch('#');  // fills, then scrolls once
  con.window(WL, WT, WR, WB);
  for (unsigned char ch : esc("[5;5H") + esc("[44m") + esc("[2J")) lputc(ch);
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 1);
  EXPECT_EQ(con.cell(WL, WT).ch, ' ');
  // Background 1 from 44 with the grey foreground 7: the clear uses the colours in force, not
  // black.
  EXPECT_EQ(con.cell(WL, WT).attr, 0x17);
  EXPECT_EQ(con.cell(WR, WB).ch, ' ');
  EXPECT_EQ(con.cell(WR, WB).attr, 0x17);
  // Outside the window nothing is touched.
  EXPECT_EQ(con.cell(WL - 1, WT).ch, '#');
  EXPECT_EQ(con.cell(WR + 1, WB).ch, '#');
  EXPECT_EQ(con.cell(WL, WT - 1).ch, '#');
  EXPECT_EQ(con.cell(WL, WB + 1).ch, '#');
}

TEST_F(LansiTest, ClearToEndOfLineStopsAtWindowEdge) {
  con.window(1, 1, 80, 25);
  for (int i = 0; i < 80; ++i) con.putch('#');
  // This window starts on screen row 1, the row just filled, so the mark right of column WR is on
  // the line being cleared.
  con.window(WL, 1, WR, WB);
  for (unsigned char ch : "ab" + esc("[41m") + esc("[K")) lputc(ch);
  EXPECT_EQ(con.cell(WL + 1, 1).ch, 'b');
  EXPECT_EQ(con.cell(WL + 2, 1).ch, ' ');
  // 41 selects background 4 and the foreground is still 7, giving 0x47.
  EXPECT_EQ(con.cell(WL + 2, 1).attr, 0x47);
  EXPECT_EQ(con.cell(WR, 1).ch, ' ');
  EXPECT_EQ(con.cell(WR + 1, 1).ch, '#');
  // Clearing leaves the cursor where it was, right behind "ab".
  EXPECT_EQ(con.wherex(), 3);
}

TEST_F(LansiTest, TextTakesTheColoursSet) {
  for (unsigned char ch : esc("[1;32;41m") + "G" + esc("[0;37;40m") + "w") lputc(ch);
  EXPECT_EQ(con.cell(WL, WT).ch, 'G');
  // 41 gives background 4, and 32 after bold gives 2 + 8, so 0x4A. The 0 in the second sequence
  // then has to switch bold off, or "w" would come out as 0x0F.
  EXPECT_EQ(con.cell(WL, WT).attr, 0x4A);
  EXPECT_EQ(con.cell(WL + 1, WT).attr, 0x07);
}

}  // namespace
