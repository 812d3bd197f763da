// The console's terminal back end over a pty of the test's own: the screen
// size it takes, the viewport, resizes, a terminal that stops reading, and
// the glyphs and capabilities of other terminal types and locales. What the
// terminal shows is read through a small terminal (support_lib/vtscreen.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "support_lib/ptyread.h"
#include "support_lib/termenv.h"
#include "support_lib/vtscreen.h"

namespace {

using plat::Console;

class TerminalPty : public ::testing::Test {
protected:
  void open(int rows, int cols) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    setsize(rows, cols);
    vt = std::make_unique<e2e::VtScreen>(rows, cols);
  }
  void setsize(int rows, int cols) {
    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
  }
  void TearDown() override {
    con.detach();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    slave = master = -1;
  }
  // Everything the terminal received until it stays quiet for a moment,
  // shown on the test's terminal too.
  std::string drawn() {
    std::string s = e2e::readquiet(master);
    vt->feed(s);
    return s;
  }
  void put(const std::string& s) {
    for (unsigned char ch : s) con.putch(ch);
  }
  // Rows of the screen model, each a distinct text, the cursor left at
  // column, row.
  void fill(const std::string& tag, int col, int row) {
    for (int r = 1; r <= con.rows(); ++r) {
      con.gotoxy(1, r);
      std::string line = tag + " row " + std::to_string(r) + " ";
      while (line.size() < 80) line += static_cast<char>('a' + line.size() % 26);
      put(line.substr(0, r == con.rows() ? 79 : 80));
    }
    con.gotoxy(col, row);
  }
  // The model's text from column left and row top, cols x rows of it.
  std::string model(int left, int top, int cols, int rows) {
    std::string out;
    for (int r = top; r < top + rows; ++r) {
      if (r > top) out += '\n';
      for (int c = left; c < left + cols; ++c) out += static_cast<char>(con.cell(c, r).ch);
    }
    return out;
  }

  e2e::TermEnv env;  // an xterm in a UTF-8 locale unless a test says otherwise
  Console con{25};
  int master = -1, slave = -1;
  std::unique_ptr<e2e::VtScreen> vt;
};

TEST_F(TerminalPty, ScreenRowsFromTheTerminalAtAttach) {
  const struct {
    int termrows, rows;
  } cases[] = {{18, 25}, {24, 25}, {42, 25}, {43, 43}, {50, 50}, {70, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.termrows);
    if (master >= 0) TearDown();
    open(c.termrows, 80);
    ASSERT_TRUE(con.attach(slave, slave));
    EXPECT_EQ(con.rows(), c.rows);
    con.detach();
  }
}

TEST_F(TerminalPty, AlternateScreenAndTheWholeModel) {
  SKIP_WITHOUT_TERMINFO();
  open(30, 100);  // larger than the screen: the rest stays blank
  vt->feed("$ shell\r\n");
  ASSERT_TRUE(con.attach(slave, slave));
  fill("first", 10, 5);
  con.flush();
  drawn();
  EXPECT_TRUE(vt->altscreen());
  EXPECT_FALSE(vt->autowrap());
  EXPECT_EQ(vt->cells(1, 1, 80), model(1, 1, 80, 1));
  EXPECT_EQ(vt->cells(1, 24, 79), model(1, 24, 79, 1));
  EXPECT_EQ(vt->cells(81, 1, 20), std::string(20, ' '));
  EXPECT_EQ(vt->row(26), std::string(100, ' '));
  EXPECT_EQ(vt->cursorcol(), 10);
  EXPECT_EQ(vt->cursorrow(), 5);
  con.detach();
  drawn();
  EXPECT_FALSE(vt->altscreen());
  EXPECT_TRUE(vt->autowrap());
  EXPECT_EQ(vt->row(1).substr(0, 7), "$ shell");
}

// A smaller terminal shows the part of the screen that holds the cursor,
// nearest the top left; each resize repaints it from the model.
TEST_F(TerminalPty, ViewportFollowsTheCursorAndResizesRepaint) {
  open(25, 80);
  ASSERT_TRUE(con.attach(slave, slave));
  const struct {
    int termrows, termcols, col, row;  // the terminal's size, the cursor
    int left, top;                     // what it shows from
  } cases[] = {
      {25, 80, 70, 23, 1, 1},  {18, 60, 70, 23, 11, 6}, {18, 60, 5, 3, 1, 1},
      {18, 60, 60, 18, 1, 1},  {24, 80, 1, 25, 1, 2},   {10, 30, 80, 25, 51, 16},
      {30, 120, 80, 25, 1, 1},
  };
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(step);
    setsize(c.termrows, c.termcols);
    raise(SIGWINCH);
    vt->resize(c.termrows, c.termcols);
    fill("step " + std::to_string(step++), c.col, c.row);
    con.flush();
    drawn();
    const int cols = std::min(c.termcols, 80), rows = std::min(c.termrows, 25);
    std::string shown;
    for (int r = 1; r <= rows; ++r) {
      if (r > 1) shown += '\n';
      shown += vt->cells(1, r, cols);
    }
    // The bottom right cell of the screen is never written by fill().
    EXPECT_EQ(shown, model(c.left, c.top, cols, rows));
    EXPECT_EQ(vt->cursorcol(), c.col - c.left + 1);
    EXPECT_EQ(vt->cursorrow(), c.row - c.top + 1);
  }
}

// A resize repaints even when nothing in the model changed, and the cells
// a smaller terminal lost come back when it grows.
TEST_F(TerminalPty, ResizeAloneRepaintsEverything) {
  open(25, 80);
  ASSERT_TRUE(con.attach(slave, slave));
  fill("only", 1, 1);
  con.flush();
  drawn();
  const std::string whole = vt->text();
  setsize(12, 40);
  vt->resize(12, 40);
  raise(SIGWINCH);
  con.flush();
  drawn();
  setsize(25, 80);
  vt->resize(25, 80);
  raise(SIGWINCH);
  con.flush();
  drawn();
  EXPECT_EQ(vt->text(), whole);
}

// Nobody reads the terminal: no flush waits, the model goes on, and once
// the terminal reads again one more flush brings it up to date.
TEST_F(TerminalPty, StalledTerminalNeverWaits) {
  open(25, 80);
  ASSERT_TRUE(con.attach(slave, slave));
  for (int frame = 0; frame < 400; ++frame) {
    fill("frame " + std::to_string(frame), 1 + frame % 80, 1 + frame % 23);
    con.flush();
  }
  drawn();  // the terminal reads again
  con.flush();
  drawn();
  EXPECT_EQ(vt->text(), model(1, 1, 80, 25));
  EXPECT_EQ(vt->cursorcol(), 1 + 399 % 80);
  EXPECT_EQ(vt->cursorrow(), 1 + 399 % 23);
}

// Handing back a terminal that takes nothing does not wait for it, and
// the terminal still gets its state back when it reads again.
TEST_F(TerminalPty, DetachFromAStalledTerminal) {
  SKIP_WITHOUT_TERMINFO();
  open(25, 80);
  ASSERT_TRUE(con.attach(slave, slave));
  for (int frame = 0; frame < 100; ++frame) {
    fill("frame " + std::to_string(frame), 1, 1);
    con.flush();
  }
  con.detach();
  const std::string tail = drawn();
  EXPECT_FALSE(vt->altscreen());
  EXPECT_TRUE(vt->autowrap());
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
}

struct GlyphCase {
  const char* term;
  const char* lang;
  const char* drawn;  // what "\xC9\xCD\xBB" (a frame's top) becomes
  bool utf8;
};

TEST_F(TerminalPty, BoxDrawingForTheTerminalAndLocale) {
  SKIP_WITHOUT_TERMINFO();
  const GlyphCase cases[] = {
      {"xterm-256color", "C.UTF-8", "\u2554\u2550\u2557", true},
      {"xterm-256color", "C", "\x1b(0lqk\x1b(B", false},
      {"vt100", "C", "\x0elqk\x0f", false},
      {"ansi", "C", "\x1b[11m\xda\xc4\xbf\x1b[10m", false},
      {"keldran-no-such-terminal", "C", "+-+", false},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.term + std::string(" ") + c.lang);
    if (master >= 0) TearDown();
    e2e::TermEnv local(c.term, c.lang);
    open(25, 80);
    ASSERT_TRUE(con.attach(slave, slave));
    EXPECT_EQ(con.utf8(), c.utf8);
    drawn();
    con.gotoxy(1, 1);
    put("\xC9\xCD\xBB");
    con.flush();
    const std::string out = drawn();
    EXPECT_NE(out.find(c.drawn), std::string::npos) << testing::PrintToString(out);
    con.detach();
    EXPECT_FALSE(con.utf8());  // headless
  }
}

// A terminal whose entry has only the older colour capabilities, setf and
// setb, which take the PC's own colour numbers: the foreground comes
// through setf, bright through bold.
TEST_F(TerminalPty, ColoursOfATerminalWithOnlySetfAndSetb) {
  SKIP_WITHOUT_TERMINFO();
  const std::string dir = "/tmp/keldran-terminfo-" + std::to_string(getpid());
  const std::string source = dir + ".src";
  {
    std::FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keldran-setf|colours by setf and setb alone,\n"
               "\tam, cols#80, lines#25, colors#8, pairs#64,\n"
               "\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, sgr0=\\E[0m, bold=\\E[1m,\n"
               "\tsetf=\\E[3%p1%dm, setb=\\E[4%p1%dm,\n",
               f);
    std::fclose(f);
  }
  const std::string tic = "tic -x -o " + dir + " " + source + " 2>/dev/null";
  if (std::system(tic.c_str()) != 0) GTEST_SKIP() << "tic could not compile a terminfo entry";
  setenv("TERMINFO", dir.c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("TERMINFO"); }
  } unset;
  {
    e2e::TermEnv local("keldran-setf", "C");
    open(25, 80);
    ASSERT_TRUE(con.attach(slave, slave));
    drawn();
    con.gotoxy(1, 1);
    con.textcolor(14);  // yellow: bright brown, PC colour 6
    put("x");
    con.flush();
    const std::string out = drawn();
    EXPECT_NE(out.find("\x1b[1m\x1b[36m"), std::string::npos) << testing::PrintToString(out);
    con.detach();
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove(source);
}

// A terminal that gives no size (a pty nobody sized, many serial lines) is
// drawn as if it were as large as the screen.
TEST_F(TerminalPty, ATerminalOfNoSizeIsDrawnAsTheScreen) {
  SKIP_WITHOUT_TERMINFO();
  e2e::TermEnv local("xterm-256color", "C.UTF-8");
  open(25, 80);
  setsize(0, 0);
  ASSERT_TRUE(con.attach(slave, slave));
  drawn();
  con.gotoxy(71, 3);
  put("right edge");
  con.flush();
  drawn();
  EXPECT_EQ(vt->cells(71, 3, 10), "right edge");
}

// All attributes off takes xterm out of its line-drawing set too: a frame
// drawn in two colours asks for the set again after the colour changes.
TEST_F(TerminalPty, LineDrawingAskedAgainAfterAColourChange) {
  SKIP_WITHOUT_TERMINFO();
  e2e::TermEnv local("xterm-256color", "C");
  open(25, 80);
  ASSERT_TRUE(con.attach(slave, slave));
  drawn();
  con.gotoxy(1, 1);
  con.textcolor(7);
  put("\xC9");
  con.textcolor(14);
  put("\xCD");
  con.flush();
  const std::string out = drawn();
  const size_t second = out.find('q');  // the second cell, in the line-drawing set
  ASSERT_NE(second, std::string::npos) << testing::PrintToString(out);
  const size_t off = out.rfind("\x1b(B", second);  // the colour change's all-off
  ASSERT_NE(off, std::string::npos) << testing::PrintToString(out);
  const size_t on = out.rfind("\x1b(0", second);
  EXPECT_TRUE(on != std::string::npos && on > off) << testing::PrintToString(out);
}

// A terminal that wraps at its last column and cannot be told not to gets
// its bottom right cell by insertion: in insert mode (tmux's entry), or
// after inserting a blank (the PC ANSI entry). One that cannot insert
// either (pcansi) never gets it: it would scroll.
TEST_F(TerminalPty, BottomRightCellOfAWrappingTerminal) {
  SKIP_WITHOUT_TERMINFO();
  for (const char* term : {"tmux-256color", "ansi", "pcansi"}) {
    SCOPED_TRACE(term);
    e2e::TermEnv local(term, "C.UTF-8");
    open(20, 60);
    ASSERT_TRUE(con.attach(slave, slave));
    fill("corner", 1, 1);
    con.flush();
    drawn();
    const bool corner = std::string(term) != "pcansi";
    EXPECT_EQ(vt->cells(1, 20, 59), model(1, 20, 59, 1));
    EXPECT_EQ(vt->cells(60, 20, 1), corner ? model(60, 20, 1, 1) : " ");
    EXPECT_EQ(vt->cells(60, 19, 1), model(60, 19, 1, 1));
    EXPECT_EQ(vt->cells(1, 1, 60), model(1, 1, 60, 1));  // nothing scrolled
    // A change next to the corner alone leaves the corner as it is.
    con.gotoxy(59, 20);
    con.putch('#');
    con.flush();
    drawn();
    EXPECT_EQ(vt->cells(59, 20, 2), model(59, 20, corner ? 2 : 1, 1) + (corner ? "" : " "));
    TearDown();
  }
}

}  // namespace
