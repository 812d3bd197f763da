// The text console: the screen model, and the terminal back end driven over
// a pty pair opened by the test (the slave is the sysop's terminal).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/line/cp437.h"
#include "platform/line/keydecoder.h"
#include "support_lib/ptyread.h"
#include "support_lib/termenv.h"

namespace {

using plat::Console;

std::string rowtext(const Console& con, int row, int from, int n) {
  std::string s;
  for (int c = from; c < from + n; ++c) s += static_cast<char>(con.cell(c, row).ch);
  return s;
}

void putstr(Console& con, const std::string& s) {
  for (unsigned char ch : s) con.putch(ch);
}

// --- the model -------------------------------------------------------------

TEST(ConsoleModel, WindowThatDoesNotFitIsRefused) {
  struct { int l, t, r, b; bool taken; } cases[] = {
      {1, 1, 80, 25, true}, {5, 3, 40, 10, true}, {0, 1, 80, 25, false},
      {1, 1, 81, 25, false}, {1, 1, 80, 26, false}, {10, 5, 9, 20, false},
      {1, 8, 80, 7, false}, {7, 7, 7, 7, true},
  };
  for (const auto& c : cases) {
    Console con(25);
    con.window(2, 2, 79, 24);
    con.gotoxy(3, 3);
    con.window(c.l, c.t, c.r, c.b);
    if (c.taken) {
      EXPECT_EQ(con.winleft(), c.l);
      EXPECT_EQ(con.winbottom(), c.b);
      EXPECT_EQ(con.cursorcol(), c.l);  // the cursor goes to the top left
      EXPECT_EQ(con.cursorrow(), c.t);
    } else {
      EXPECT_EQ(con.winleft(), 2) << c.l << "," << c.t << "," << c.r << "," << c.b;
      EXPECT_EQ(con.cursorcol(), 4);
    }
  }
}

TEST(ConsoleModel, MovesOutsideTheWindowAreIgnored) {
  Console con(25);
  con.window(11, 6, 30, 15);  // 20 columns, 10 rows
  con.gotoxy(4, 5);
  struct { int x, y; } outside[] = {{0, 1}, {1, 0}, {21, 1}, {1, 11}, {-3, 2}, {5, 100}};
  for (const auto& p : outside) {
    con.gotoxy(p.x, p.y);
    EXPECT_EQ(con.wherex(), 4);
    EXPECT_EQ(con.wherey(), 5);
  }
  con.gotoxy(20, 10);
  EXPECT_EQ(con.cursorcol(), 30);
  EXPECT_EQ(con.cursorrow(), 15);
}

TEST(ConsoleModel, ControlCharacters) {
  Console con(25);
  con.window(5, 3, 40, 10);
  putstr(con, "ab\bX");  // backspace moves left and does not erase
  EXPECT_EQ(rowtext(con, 3, 5, 2), "aX");
  putstr(con, "\b\b\b\b");  // never past the left edge
  EXPECT_EQ(con.wherex(), 1);
  putstr(con, "abc\n");  // line feed keeps the column
  EXPECT_EQ(con.wherex(), 4);
  EXPECT_EQ(con.wherey(), 2);
  putstr(con, "\r");
  EXPECT_EQ(con.wherex(), 1);
  putstr(con, "\a");  // a bell moves and draws nothing
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.cell(5, 4).ch, ' ');
  putstr(con, std::string("\t\x1b\x0c", 3));  // other controls are glyphs
  EXPECT_EQ(rowtext(con, 4, 5, 3), std::string("\t\x1b\x0c", 3));
}

TEST(ConsoleModel, WrapsAndScrollsInsideTheWindow) {
  Console con(25);
  for (int i = 0; i < 80 * 24; ++i) con.putch('#');
  con.window(5, 3, 14, 5);  // 10 columns, 3 rows
  con.textbackground(1);
  putstr(con, "0123456789abc");  // wraps the moment the last column is written
  EXPECT_EQ(rowtext(con, 3, 5, 10), "0123456789");
  EXPECT_EQ(rowtext(con, 4, 5, 3), "abc");
  EXPECT_EQ(con.wherey(), 2);
  putstr(con, "\r\n1\r\n2\r\n3");
  EXPECT_EQ(rowtext(con, 3, 5, 3), "1##");  // once written over the old '#' line
  EXPECT_EQ(rowtext(con, 4, 5, 3), "2  ");
  EXPECT_EQ(rowtext(con, 5, 5, 3), "3  ");
  EXPECT_EQ(con.cell(6, 5).attr, 0x17);  // the new line is blank in the current colours
  EXPECT_EQ(con.wherey(), 3);
  // Outside the window nothing moved.
  EXPECT_EQ(con.cell(4, 3).ch, '#');
  EXPECT_EQ(con.cell(15, 5).ch, '#');
  EXPECT_EQ(con.cell(5, 2).ch, '#');
  EXPECT_EQ(con.cell(5, 6).ch, '#');
}

// The door's own window: as wide as the screen, short of its last rows.
// Many scrolls, more than the window has rows, keep the rows in order and
// leave the rows outside alone.
TEST(ConsoleModel, AFullWidthWindowScrollsOnlyItsRows) {
  Console con(25);
  for (int row = 1; row <= 25; ++row) {
    con.gotoxy(1, row);
    putstr(con, "row " + std::to_string(row));
  }
  con.window(1, 2, 80, 23);
  con.gotoxy(1, 22);
  con.textbackground(2);
  for (int line = 1; line <= 50; ++line) putstr(con, "\r\nline " + std::to_string(line));
  EXPECT_EQ(rowtext(con, 1, 1, 6), "row 1 ");
  EXPECT_EQ(rowtext(con, 24, 1, 7), "row 24 ");
  EXPECT_EQ(rowtext(con, 25, 1, 7), "row 25 ");
  for (int row = 2; row <= 23; ++row) {
    const std::string line = "line " + std::to_string(row + 27);
    EXPECT_EQ(rowtext(con, row, 1, 8), line + std::string(8 - line.size(), ' ')) << row;
  }
  EXPECT_EQ(con.cell(80, 23).attr, 0x27);  // the new row is blank in the current colours
  EXPECT_EQ(con.cursorrow(), 23);
}

// Everything a write can change: every cell of the screen, the cursor and
// the current colours.
std::string snapshot(const Console& con) {
  std::string s;
  for (int row = 1; row <= con.rows(); ++row)
    for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) {
      s += static_cast<char>(con.cell(col, row).ch);
      s += static_cast<char>(con.cell(col, row).attr);
    }
  return s + " at " + std::to_string(con.cursorcol()) + "," + std::to_string(con.cursorrow()) + " attr " +
         std::to_string(con.attribute());
}

TEST(ConsoleModel, RunsWriteWhatPutchWritesOneByOne) {
  struct Case {
    const char* name;
    int l, t, r, b;  // the window
    int x, y;        // window-relative start
    std::string text;
  } cases[] = {
      {"plain text", 1, 1, 80, 25, 10, 5, "hello, world"},
      {"wraps at the window's edge", 5, 3, 14, 5, 8, 1, "abcdefghijklmnopqrstuvw"},
      {"ends on the last column", 5, 3, 14, 5, 1, 1, "0123456789"},
      {"scrolls the window", 5, 3, 14, 5, 4, 3, std::string(47, 'q') + "end"},
      {"controls", 5, 3, 40, 10, 1, 1, "ab\bX\r\nline\a two\n\rthree\b\b\b\b\b\b\b\bZ"},
      {"controls at the edges", 5, 3, 14, 5, 10, 3, "\b\b0\n\n\nxy\r\r\a\nz"},
      {"other controls are drawn", 5, 3, 14, 5, 6, 2, std::string("\t\x1b\x0c\x01\xff\xb3\x7f\0", 8)},
      {"last cell of the screen", 1, 1, 80, 25, 75, 25, "abcdefghij\r\nk"},
      {"one-column window", 7, 7, 7, 9, 1, 1, "abcd\b\rxy\nw"},
      {"nothing", 5, 3, 14, 5, 3, 2, ""},
  };
  for (const Case& c : cases) {
    // Every split of the text into two runs, the whole text among them.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      Console one(25), run(25);
      for (Console* con : {&one, &run}) {
        for (int i = 0; i < 80 * 24; ++i) con->putch(static_cast<uint8_t>('A' + i % 23));
        con->window(c.l, c.t, c.r, c.b);
        con->textcolor(11);
        con->textbackground(1);
        con->gotoxy(c.x, c.y);
      }
      for (unsigned char ch : c.text) one.putch(ch);
      const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
      run.putrun(bytes, cut);
      run.putrun(bytes + cut, c.text.size() - cut);
      ASSERT_EQ(snapshot(run), snapshot(one)) << c.name << ", cut at " << cut;
    }
  }
}

TEST(ConsoleModel, LastCellOfTheScreenScrollsIt) {
  Console con(25);
  con.gotoxy(80, 25);
  con.putch('Z');
  EXPECT_EQ(con.cell(80, 24).ch, 'Z');
  EXPECT_EQ(con.cursorcol(), 1);
  EXPECT_EQ(con.cursorrow(), 25);
}

TEST(ConsoleModel, ClearsUseTheCurrentColours) {
  Console con(25);
  for (int i = 0; i < 80 * 24; ++i) con.putch('#');
  con.window(3, 3, 12, 6);
  con.textcolor(14);
  con.textbackground(4);
  EXPECT_EQ(con.attribute(), 0x4E);
  con.gotoxy(4, 2);
  con.clreol();
  EXPECT_EQ(rowtext(con, 4, 3, 11), "###       #");
  EXPECT_EQ(con.cell(6, 4).attr, 0x4E);
  EXPECT_EQ(con.wherex(), 4);
  con.clrscr();
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 1);
  EXPECT_EQ(rowtext(con, 6, 2, 12), "#          #");
  EXPECT_EQ(con.cell(12, 6).attr, 0x4E);
  EXPECT_EQ(con.cell(3, 7).ch, '#');
}

TEST(ConsoleModel, HeadlessConsoleKeepsPushedKeys) {
  Console con(25);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(con.attach(fds[0], fds[1]));  // not a terminal
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(con.drawing());
  EXPECT_EQ(con.keyfd(), -1);
  EXPECT_FALSE(con.kbhit());
  EXPECT_EQ(con.getch(), -1);
  con.pushkeys({0, 0x2E, 'a'});
  EXPECT_TRUE(con.kbhit());
  EXPECT_EQ(con.getch(), 0);
  EXPECT_EQ(con.getch(), 0x2E);
  EXPECT_EQ(con.getch(), 'a');
  EXPECT_FALSE(con.kbhit());
  con.resize(50);
  EXPECT_EQ(con.rows(), 50);
  EXPECT_EQ(con.winbottom(), 50);
  con.gotoxy(1, 50);
  EXPECT_EQ(con.cursorrow(), 50);
}

// Only the extended key asked for leaves the queue; every key around it
// stays, in its order.
TEST(ConsoleModel, TakesOneExtendedKeyAndLeavesTheRest) {
  const struct {
    const char* what;
    std::vector<uint8_t> keys, scans;
    uint8_t taken;
    std::vector<int> left;
  } cases[] = {
      {"between keys", {'a', 0, 0x23, 'b'}, {0x23}, 0x23, {'a', 'b'}},
      {"after another extended key", {0, 0x10, 0, 0x2E, 'x'}, {0x23, 0x2E}, 0x2E, {0, 0x10, 'x'}},
      {"last", {'a', 0, 0x23}, {0x23}, 0x23, {'a'}},
      {"none asked for", {0, 0x10, 'x'}, {0x23}, 0, {0, 0x10, 'x'}},
      {"a scan code still to come", {'a', 0}, {0x23}, 0, {'a', 0}},
      {"a key byte that is a scan code", {0x23, 'a'}, {0x23}, 0, {0x23, 'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Console con(25);
    con.pushkeys(c.keys);
    EXPECT_EQ(con.takeextended(c.scans.data(), c.scans.size()), c.taken);
    std::vector<int> left;
    while (con.kbhit()) left.push_back(con.getch());
    EXPECT_EQ(left, c.left);
  }
}

TEST(Cp437, BoxDrawingAndGlyphs) {
  struct { uint8_t ch; char32_t u; const char* utf8; } cases[] = {
      {0xC9, 0x2554, "\u2554"}, {0xCD, 0x2550, "\u2550"}, {0xBB, 0x2557, "\u2557"},
      {0xBA, 0x2551, "\u2551"}, {0xC8, 0x255A, "\u255A"}, {0xBC, 0x255D, "\u255D"},
      {0xC4, 0x2500, "\u2500"}, {0xB3, 0x2502, "\u2502"}, {0xDB, 0x2588, "\u2588"},
      {'A', 'A', "A"}, {0x82, 0x00E9, "\u00e9"}, {0x01, 0x263A, "\u263A"},
      {0x1B, 0x2190, "\u2190"}, {0x7F, 0x2302, "\u2302"}, {0xE1, 0x00DF, "\u00df"},
      {0xFF, 0x00A0, "\u00a0"}, {0x00, ' ', " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::cp437tounicode(c.ch), c.u) << int(c.ch);
    char out[4];
    size_t n = plat::cp437toutf8(c.ch, out);
    EXPECT_EQ(std::string(out, n), c.utf8) << int(c.ch);
  }
  // Every byte shows as something printable: no control code reaches the terminal.
  for (int b = 0; b < 256; ++b) {
    char32_t u = plat::cp437tounicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(u >= 0x20 && !(u >= 0x7F && u < 0xA0)) << b;
  }
}

// --- the terminal back end over a pty --------------------------------------

class ConsolePty : public ::testing::Test {
protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct winsize ws {};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    con.detach();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // Everything the terminal received until it stays quiet for a moment.
  std::string drawn() { return e2e::readquiet(master); }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Let the pty carry them across before the console looks; as after the
    // door's own idle wait, the look comes at once.
    struct pollfd p {slave, POLLIN, 0};
    poll(&p, 1, 1000);
    con.rested();
  }
  std::vector<int> keys() {
    std::vector<int> k;
    while (con.kbhit()) k.push_back(con.getch());
    return k;
  }

  e2e::TermEnv env;  // an xterm in a UTF-8 locale
  Console con{25};
  int master = -1, slave = -1;
  struct termios before {};
};

bool sameterm(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// A terminal that goes is noticed wherever the console reads or draws on
// it: the console detaches, and is headless for the rest of the run.
TEST_F(ConsolePty, ATerminalThatGoesLeavesItHeadless) {
  SKIP_WITHOUT_TERMINFO();
  struct Case {
    const char* name;
    void (*look)(Console&);
  } cases[] = {
      {"a key test", [](Console& c) {
         c.rested();
         c.kbhit();
       }},
      {"a flush", [](Console& c) {
         c.putch('x');
         c.flush();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (master < 0) SetUp();
    ASSERT_TRUE(con.attach(slave, slave));
    EXPECT_EQ(con.gone(), plat::CG_NONE);
    drawn();
    close(master);  // the terminal's side goes: ours is hung up
    master = -1;
    c.look(con);
    EXPECT_EQ(con.gone(), plat::CG_HANGUP);
    EXPECT_FALSE(con.drawing());
    EXPECT_FALSE(con.keyboard());
    EXPECT_EQ(con.keyfd(), -1);
    close(slave);
    slave = -1;
  }
}

// Raw mode keeps one signal key: the suspend key stops the door where the
// shell has job control; Ctrl-C and Ctrl-\ reach the door as keys. With
// SIGTSTP ignored (no job control) no key signals anything.
TEST_F(ConsolePty, OnlyTheSuspendKeySignalsAndOnlyWithJobControl) {
  SKIP_WITHOUT_TERMINFO();
  for (bool jobs : {true, false}) {
    SCOPED_TRACE(jobs ? "job control" : "SIGTSTP ignored");
    struct sigaction set {}, old {};
    set.sa_handler = jobs ? SIG_DFL : SIG_IGN;
    sigaction(SIGTSTP, &set, &old);
    ASSERT_TRUE(con.attach(slave, slave));
    struct termios now {};
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    if (jobs) {
      EXPECT_NE(now.c_lflag & ISIG, 0u);
      EXPECT_EQ(now.c_cc[VSUSP], before.c_cc[VSUSP]);
      EXPECT_EQ(now.c_cc[VINTR], _POSIX_VDISABLE);
      EXPECT_EQ(now.c_cc[VQUIT], _POSIX_VDISABLE);
    } else {
      EXPECT_EQ(now.c_lflag & ISIG, 0u);
    }
    con.detach();
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_TRUE(sameterm(now, before));
    sigaction(SIGTSTP, &old, nullptr);
  }
}

// Stopped by anyone else (SIGSTOP, the shell's fg after it): the shell
// put the terminal back to its own settings and may have drawn on it. The
// continue takes the terminal again and paints the whole screen.
TEST_F(ConsolePty, AContinueTakesTheTerminalAgainAndPaintsItAll) {
  SKIP_WITHOUT_TERMINFO();
  ASSERT_TRUE(con.attach(slave, slave));
  putstr(con, "abc");
  con.flush();
  drawn();
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);  // as the shell leaves it
  con.flush();
  EXPECT_EQ(drawn(), "");  // nothing changed, nothing sent
  ASSERT_EQ(raise(SIGCONT), 0);
  con.flush();
  const std::string again = drawn();
  EXPECT_NE(again.find("\x1b[H\x1b[2J"), std::string::npos) << again;
  EXPECT_NE(again.find("abc"), std::string::npos) << again;
  struct termios now {};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(ConsolePty, RawWhileAttachedRestoredOnDetach) {
  SKIP_WITHOUT_TERMINFO();
  ASSERT_TRUE(con.attach(slave, slave));
  EXPECT_TRUE(con.drawing());
  EXPECT_EQ(con.keyfd(), slave);
  EXPECT_EQ(con.rows(), 25);  // the PC's rows: 30 are not enough for 43
  struct termios now {};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
  con.detach();
  EXPECT_FALSE(con.drawing());
  EXPECT_EQ(con.keyfd(), -1);
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_TRUE(sameterm(now, before));
  std::string tail = drawn();
  EXPECT_NE(tail.find("\x1b(B\x1b[m"), std::string::npos);  // attributes off
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);       // autowrap given back
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);    // the main screen again
}

TEST_F(ConsolePty, DrawsChangedCellsOncePerFlush) {
  SKIP_WITHOUT_TERMINFO();
  ASSERT_TRUE(con.attach(slave, slave));
  con.textcolor(14);
  con.textbackground(1);
  putstr(con, "\xC9\xCD\xBB");
  con.flush();
  std::string first = drawn();
  EXPECT_NE(first.find("\x1b(B\x1b[m\x1b[93m\x1b[44m\u2554\u2550\u2557"), std::string::npos);
  EXPECT_NE(first.find("\x1b[1;4H"), std::string::npos);  // the cursor where the model has it
  con.flush();
  EXPECT_EQ(drawn(), "");  // nothing changed, nothing sent
  con.gotoxy(2, 1);
  con.textcolor(4);
  con.textbackground(0);
  con.putch('x');
  con.gotoxy(1, 3);
  con.flush();
  std::string second = drawn();
  EXPECT_EQ(second, "\x1b[1;2H\x1b(B\x1b[m\x1b[31m\x1b[40mx\x1b[3;1H");
}

TEST_F(ConsolePty, BellReachesTheTerminal) {
  ASSERT_TRUE(con.attach(slave, slave));
  con.flush();
  drawn();
  con.putch('\a');
  con.flush();
  EXPECT_NE(drawn().find('\a'), std::string::npos);
}

struct KeyCase {
  const char* typed;
  std::vector<int> keys;
};

// The decoder's own table is in keydecoder_test.cpp; these are the keys as
// the sysop's terminal delivers them to the console.
TEST_F(ConsolePty, KeysBecomeDosKeyBytes) {
  const KeyCase cases[] = {
      {"\x1b" "c", {0, 0x2E}},  {"\x1bq", {0, 0x10}},   {"\x1b[D", {0, 0x4B}},
      {"\x1b[3~", {0, 0x53}},   {"\x1bOP", {0, 0x3B}},  {"\x7f", {8}},
      {"\r", {13}},             {"a\x1b" "cb", {'a', 0, 0x2E, 'b'}},
      {"\x1b[99~z", {'z'}},     {"\x1b\x1b[D", {27, 0, 0x4B}},
  };
  ASSERT_TRUE(con.attach(slave, slave));
  for (const KeyCase& c : cases) {
    type(c.typed);
    EXPECT_EQ(keys(), c.keys) << "typed " << testing::PrintToString(std::string(c.typed));
  }
}

// However slow the machine, a lone ESC is the ESC key once the hold is
// over, and nothing is held after it.
TEST_F(ConsolePty, LoneEscIsReleasedAfterTheHold) {
  ASSERT_TRUE(con.attach(slave, slave));
  type("\x1b");
  std::vector<int> got = keys();
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * plat::ESC_HOLD_MS));
  for (int k : keys()) got.push_back(k);
  EXPECT_EQ(got, std::vector<int>{27});
  EXPECT_EQ(con.keywait(), -1);
}

TEST_F(ConsolePty, HungUpTerminalStopsGivingKeys) {
  ASSERT_TRUE(con.attach(slave, slave));
  close(master);
  master = -1;
  EXPECT_FALSE(con.kbhit());
  EXPECT_EQ(con.keyfd(), -1);  // nothing left to poll on
}

}  // namespace
