// The sysop's screen on terminals as sysops have them: one that stops
// reading, 80x24, a resize, a narrow one, and other locales and terminal
// types. The real door on a pty of its own; what the terminal shows is read
// through a small terminal (support_lib/vtscreen.h) fed the door's output.
//
// Where the screen's contents matter, the caller's own bytes say what the
// local screen holds (localscreen below).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/termenv.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using e2e::VtScreen;

constexpr int SCREEN_COLUMNS = 80;
constexpr int TEXT_ROWS = 23;  // the text window of a 25-row screen
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string ENDLIST = "End of List";

// A host whose caller on port 1 has neither pause nor ANSI: the list runs
// through without a More prompt, and no colour sequence reaches either side.
hostwriter::Host host(int areas) {
  hostwriter::Host h;
  h.portNumber = 1;
  h.userRecord = 1;
  h.attributes = 0;
  h.maxMsgAreas = static_cast<uint16_t>(areas < 48 ? 48 : (areas + 15) / 16 * 16);
  for (int a = 1; a <= areas; ++a) {
    hostwriter::Area area;
    area.name = "Area number " + std::to_string(a);
    area.messages = a % 3 == 0 ? -1 : a % 7;
    h.areas.push_back(area);
  }
  return h;
}

std::string writehost(const hostwriter::Host& h, const std::string& tag) {
  std::string dir = e2e::tempdir(tag);
  EXPECT_TRUE(hostwriter::write(h, dir));
  return dir;
}

// The door's terminal as the sysop would see it, kept up with its output.
struct Sysop {
  explicit Sysop(DoorRun& r, int rows, int cols) : run(r), vt(rows, cols) {}
  void update() {
    const std::string out = run.sysop();
    vt.feed(out.substr(fed));
    fed = out.size();
  }
  // Waits until the terminal shows what want asks for.
  bool until(const std::function<bool(const VtScreen&)>& want, int ms = 8000) {
    for (int waited = 0;; waited += 20) {
      update();
      if (want(vt)) return true;
      if (waited >= ms) return false;
      run.drain(20);
    }
  }
  bool shows(const std::string& text, int ms = 8000) {
    return until([&](const VtScreen& v) { return v.text() == text; }, ms);
  }
  DoorRun& run;
  VtScreen vt;
  size_t fed = 0;
};

// The local screen as the caller's bytes say it is: with ANSI off the
// session writes the same text to both sides, so the caller's bytes on a
// terminal of the text window's size, where a line feed returns as well
// (as on the local screen), are its rows 1 to 23; the two rows below stay
// blank. ASCII text: a row's columns are its bytes.
std::vector<std::string> localscreen(const DoorRun& run) {
  VtScreen text(TEXT_ROWS, SCREEN_COLUMNS);
  text.feed("\x1b[20h" + run.caller());
  std::vector<std::string> rows;
  for (int r = 1; r <= TEXT_ROWS; ++r) rows.push_back(text.row(r));
  rows.resize(25, std::string(SCREEN_COLUMNS, ' '));
  return rows;
}

// What a terminal of rows x cols shows of the screen from column left and
// row top (both from 1): the rows joined by newlines, as VtScreen::text().
std::string view(const std::vector<std::string>& screen, int left, int top, int cols, int rows) {
  std::string out;
  for (int r = top; r < top + rows; ++r) {
    if (r > top) out += '\n';
    out += screen[static_cast<size_t>(r - 1)].substr(static_cast<size_t>(left - 1), static_cast<size_t>(cols));
  }
  return out;
}

// The last bytes the caller received, for a failure's message.
std::string lastbytes(const DoorRun& run) {
  const std::string all = run.caller();
  return all.substr(all.size() < 400 ? 0 : all.size() - 400);
}

// To the prompt after the list that opens the session.
void toprompt(DoorRun& run) {
  ASSERT_TRUE(run.waitcaller(ENDLIST, 15000)) << lastbytes(run);
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << lastbytes(run);
}

// Bytes the caller receives from mark on hold text.
bool callergets(DoorRun& run, size_t mark, const std::string& text, int ms = 15000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (run.caller().find(text, mark) != std::string::npos) return true;
    run.drain(20);
  }
  return false;
}

// ---- a terminal nobody reads ------------------------------------------------

// The sysop's terminal stops reading from the start (an ssh link that
// stalls): the caller lists 1024 areas again and again and gets every
// prompt, and when the caller hangs up the door ends at once. When the
// terminal reads again, one repaint brings it up to date.
TEST(SysopScreen, StalledTerminalNeverHoldsTheCaller) {
  DoorRun run;
  run.hostdir = writehost(host(1024), "screen-stall");
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.holdsysop(true);
  run.start();
  toprompt(run);
  // The list and a rescan of every area in turn, each ending at a prompt,
  // where the door draws a screen that differs in nearly every cell: far
  // more than a pty holds unread.
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    size_t mark = run.caller().size();
    run.sendcaller("?\r");
    ASSERT_TRUE(callergets(run, mark, ENDLIST));
    run.sendcaller("\r");
    ASSERT_TRUE(callergets(run, mark, PROMPT));
    mark = run.caller().size();
    run.sendcaller("1-1024@" + std::to_string(round % 5) + "\r");
    ASSERT_TRUE(callergets(run, mark, "Area number 1024 "));
    ASSERT_TRUE(callergets(run, mark, PROMPT));
  }
  run.drain(200);
  // The terminal reads again: it ends up showing the screen as it is.
  run.holdsysop(false);
  Sysop sysop(run, 25, SCREEN_COLUMNS);
  const std::string want = view(localscreen(run), 1, 1, SCREEN_COLUMNS, 25);
  EXPECT_TRUE(sysop.shows(want)) << sysop.vt.text() << "\n---\n" << want;
  // And stops again; the caller hangs up.
  run.holdsysop(true);
  run.sendcaller("?\r");
  ASSERT_TRUE(callergets(run, run.caller().size(), "Area number 1024"));
  run.closecaller();
  EXPECT_EQ(run.wait(5000), 0) << run.err();
}

// ---- sizes --------------------------------------------------------------------

// An 80x24 terminal, the chat at its largest (rows 1 to 23, columns 1 to
// 79): the frame is whole on the terminal.
TEST(SysopScreen, LargestChatOnAn80x24Terminal) {
  const std::string dir = writehost(host(3), "screen-chat24");
  DoorRun run;
  run.hostdir = dir;
  run.exe = e2e::copydoor(dir);
  {
    std::ofstream ini(dir + "/KELDRAN.INI");
    ini << "ChatWindowTop = 0\nChatWindowBottom = 0\nChatWindowLeft = 0\nChatWindowRight = 0\n";
  }
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.sysopRows = 24;
  run.start();
  toprompt(run);
  run.sendsysop("\x1b" "c");
  ASSERT_TRUE(run.waitcaller("\xc8User"));
  // One side at a time: keys of both sides in the same passes would mix
  // their echoes on the caller's line.
  run.sendsysop("hello");
  ASSERT_TRUE(run.waitcaller("hello"));
  run.sendcaller("hi there");
  ASSERT_TRUE(run.waitcaller("hi there"));

  Sysop sysop(run, 24, SCREEN_COLUMNS);
  auto framed = [&](const VtScreen& v) {
    if (v.row(1).rfind("\u2554Sysop[ESC to exit]\u2550", 0) != 0) return false;
    if (v.at(79, 1) != U'\u2557' || v.at(79, 12) != U'\u2563' || v.at(79, 23) != U'\u255D')
      return false;
    if (v.row(12).rfind("\u2560[CTRL-R:Redraw]\u2550", 0) != 0) return false;
    if (v.row(23).rfind("\u255AUser\u2550", 0) != 0) return false;
    for (int r : {2, 11, 13, 22})
      if (v.at(1, r) != U'\u2551' || v.at(79, r) != U'\u2551') return false;
    return v.row(2).rfind("\u2551hello ", 0) == 0 && v.row(13).rfind("\u2551hi there ", 0) == 0 &&
           v.row(24) == std::string(80, ' ');
  };
  EXPECT_TRUE(sysop.until(framed)) << sysop.vt.text();
  run.sendsysop("\x1b");
  run.drain(200);
  run.sendsysop("\x1bq");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

// What the caller receives is the same whatever the sysop's terminal:
// the list, a rescan and a chat at its largest, on three sizes.
TEST(SysopScreen, CallersBytesDoNotDependOnTheTerminal) {
  std::string first;
  for (const auto& [rows, cols] : {std::pair{24, 80}, std::pair{18, 60}, std::pair{60, 132}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    // The same host each time: the rescan changes LASTCOMB.BBS.
    const std::string dir = writehost(host(40), "screen-callerbytes");
    {
      std::ofstream ini(dir + "/KELDRAN.INI");
      ini << "ChatWindowTop = 0\nChatWindowBottom = 0\nChatWindowLeft = 0\nChatWindowRight = 0\n";
    }
    DoorRun run;
    run.hostdir = dir;
    run.exe = e2e::copydoor(dir);
    run.line = Line::Pty;
    run.sysopTerminal = true;
    run.sysopRows = rows;
    run.sysopCols = cols;
    run.start();
    toprompt(run);
    const size_t rescan = run.caller().size();
    run.sendcaller("1-3@0\r");
    ASSERT_TRUE(callergets(run, rescan, "Area number 3 "));
    ASSERT_TRUE(callergets(run, run.caller().find("Area number 3 ", rescan), PROMPT));
    run.sendsysop("\x1b" "c");
    ASSERT_TRUE(run.waitcaller("\xc8User"));
    for (char key : std::string("hi")) {
      const size_t mark = run.caller().size();
      run.sendsysop(std::string(1, key));
      ASSERT_TRUE(callergets(run, mark, std::string(1, key)));
    }
    run.sendsysop("\x1b");  // a lone ESC: the chat ends after the key's short hold
    run.drain(300);
    run.sendcaller("\r");
    EXPECT_EQ(run.wait(), 0) << run.err();
    if (first.empty())
      first = run.caller();
    else
      EXPECT_EQ(run.caller(), first);
  }
}

// A resize repaints the whole terminal: smaller, it shows the part of the
// screen that holds the cursor; back at its size, the screen as it was.
TEST(SysopScreen, ResizeRepaintsFromTheScreen) {
  DoorRun run;
  run.hostdir = writehost(host(40), "screen-resize");
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.start();
  toprompt(run);
  run.sendcaller("1-3");
  ASSERT_TRUE(run.waitcaller(PROMPT + "1-3"));
  const std::vector<std::string> screen = localscreen(run);
  const std::string whole = view(screen, 1, 1, SCREEN_COLUMNS, 25);
  Sysop sysop(run, 25, SCREEN_COLUMNS);
  ASSERT_TRUE(sysop.shows(whole)) << sysop.vt.text();
  ASSERT_EQ(sysop.vt.cursorrow(), TEXT_ROWS);  // the list filled the window

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run.resizesysop(18, 60);
    sysop.vt.resize(18, 60);
    // Columns 1 to 60, and the 18 rows that end at the cursor's.
    const std::string part = view(screen, 1, TEXT_ROWS - 17, 60, 18);
    EXPECT_TRUE(sysop.shows(part)) << sysop.vt.text() << "\n---\n" << part;
    EXPECT_EQ(sysop.vt.cursorrow(), 18);
    EXPECT_EQ(sysop.vt.cursorcol(), static_cast<int>(PROMPT.size()) + 4);
    run.resizesysop(25, SCREEN_COLUMNS);
    sysop.vt.resize(25, SCREEN_COLUMNS);
    EXPECT_TRUE(sysop.shows(whole)) << sysop.vt.text();
  }
  run.sendcaller("\b\b\b\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

// A terminal narrower than 80 columns shows the columns that hold the
// cursor, moving as the cursor moves, never column 80 in its last.
TEST(SysopScreen, NarrowTerminalFollowsTheCursor) {
  constexpr int COLS = 50;
  DoorRun run;
  run.hostdir = writehost(host(40), "screen-narrow");
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.sysopCols = COLS;
  run.start();
  toprompt(run);
  Sysop sysop(run, 25, COLS);
  // The prompt is 41 columns: typing takes the cursor past the view.
  const std::string typed = "1-3 7@0 12@2 30-39@1";
  run.sendcaller(typed);
  ASSERT_TRUE(run.waitcaller(PROMPT + typed));
  const int cursor = static_cast<int>((PROMPT + typed).size()) + 1;
  const int left = cursor - COLS + 1;
  const std::string narrow = view(localscreen(run), left, 1, COLS, 25);
  EXPECT_TRUE(sysop.shows(narrow)) << sysop.vt.text() << "\n---\n" << narrow;
  EXPECT_EQ(sysop.vt.cursorcol(), COLS);
  EXPECT_EQ(sysop.vt.cursorrow(), TEXT_ROWS);
  // Back at the line's start, the view is back at column 1.
  const size_t mark = run.caller().size();
  run.sendcaller(std::string(typed.size(), '\b') + "?\r");
  ASSERT_TRUE(callergets(run, mark, ENDLIST));
  const std::string home = view(localscreen(run), 1, 1, COLS, 25);
  EXPECT_TRUE(sysop.shows(home)) << sysop.vt.text() << "\n---\n" << home;
  const size_t end = run.caller().size();
  run.sendcaller("\r");
  ASSERT_TRUE(callergets(run, end, PROMPT));
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

// ---- terminal types and locales -------------------------------------------------

struct GlyphCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* corner;      // the chat frame's top left, as the terminal shows it
  const char* horizontal;  // its top edge
  const char* vertical;    // its left edge
  bool eightbit;           // bytes from 0x80 up reach the terminal
};

void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class SysopGlyphs : public ::testing::TestWithParam<GlyphCase> {};

// The chat frame's double lines: UTF-8 in a UTF-8 locale; else the
// terminal's line-drawing set (single lines) where its entry has one, plain
// characters where not; the locale as LC_ALL, LC_CTYPE and LANG give it.
TEST_P(SysopGlyphs, ChatFrame) {
  const GlyphCase& c = GetParam();
  if (std::string(c.corner) == "\u250C") SKIP_WITHOUT_TERMINFO();  // the entry's line-drawing set
  DoorRun run;
  run.hostdir = writehost(host(3), "screen-glyphs");
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.env = c.env;
  run.start();
  toprompt(run);
  run.sendsysop("\x1b" "c");
  ASSERT_TRUE(run.waitcaller("\xc8User"));
  Sysop sysop(run, 25, SCREEN_COLUMNS);
  // The default frame: rows 2 to 20, columns 5 to 75.
  auto framed = [&](const VtScreen& v) {
    return v.cells(5, 2, 1) == c.corner && v.cells(6, 2, 18) == "Sysop[ESC to exit]" &&
           v.cells(24, 2, 1) == c.horizontal && v.cells(5, 3, 1) == c.vertical &&
           v.cells(75, 3, 1) == c.vertical;
  };
  EXPECT_TRUE(sysop.until(framed)) << sysop.vt.text();
  const std::string out = run.sysop();
  const bool eightbit = std::any_of(out.begin(), out.end(), [](char b) { return (b & 0x80) != 0; });
  EXPECT_EQ(eightbit, c.eightbit);
  run.sendsysop("\x1b");
  run.drain(200);
  run.sendsysop("\x1bq");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

const char* const DOUBLE_CORNER = "\u2554";
const char* const DOUBLE_HORIZONTAL = "\u2550";
const char* const DOUBLE_VERTICAL = "\u2551";
const char* const CORNER = "\u250C";
const char* const HORIZONTAL = "\u2500";
const char* const VERTICAL = "\u2502";

INSTANTIATE_TEST_SUITE_P(
    Terminals, SysopGlyphs,
    ::testing::Values(
        GlyphCase{"XtermUtf8", {}, DOUBLE_CORNER, DOUBLE_HORIZONTAL, DOUBLE_VERTICAL, true},
        GlyphCase{"XtermC", {{"LANG", "C"}}, CORNER, HORIZONTAL, VERTICAL, false},
        GlyphCase{"XtermLatin1", {{"LANG", "de_DE.ISO-8859-1"}}, CORNER, HORIZONTAL, VERTICAL, false},
        GlyphCase{"LcAllWins", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, DOUBLE_CORNER, DOUBLE_HORIZONTAL,
                  DOUBLE_VERTICAL, true},
        GlyphCase{"LcCtypeWins", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, CORNER, HORIZONTAL, VERTICAL,
                  false},
        GlyphCase{"Vt100C", {{"TERM", "vt100"}, {"LANG", "C"}}, CORNER, HORIZONTAL, VERTICAL, false},
        GlyphCase{"NoEntryC", {{"TERM", "keldran-no-such-terminal"}, {"LANG", "C"}}, "+", "-", "|", false},
        GlyphCase{"NoEntryUtf8", {{"TERM", "keldran-no-such-terminal"}}, DOUBLE_CORNER, DOUBLE_HORIZONTAL,
                  DOUBLE_VERTICAL, true}),
    [](const ::testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

// The door draws on the terminal's alternate screen: when it ends, the
// sysop's screen is as it was before it started. A terminal without one
// keeps the door's last screen, the shell's cursor on a clear line below.
TEST(SysopScreen, AlternateScreenGivesTheShellItsScreenBack) {
  for (const char* term : {"xterm-256color", "keldran-no-such-terminal"}) {
    SCOPED_TRACE(term);
    if (std::string(term) == "xterm-256color" && !plat::terminfolibrary()) continue;  // no entries
    DoorRun run;
    run.hostdir = writehost(host(3), "screen-alternate");
    run.line = Line::Pty;
    run.sysopTerminal = true;
    run.env["TERM"] = term;
    run.start();
    Sysop sysop(run, 25, SCREEN_COLUMNS);
    sysop.vt.feed("$ the shell's last line\r\n");
    toprompt(run);
    run.sendcaller("\r");
    EXPECT_EQ(run.wait(), 0) << run.err();
    sysop.update();
    EXPECT_FALSE(sysop.vt.altscreen());
    EXPECT_TRUE(sysop.vt.autowrap());
    if (std::string(term) == "xterm-256color") {
      // The shell's screen, the door's banner below the shell's line.
      EXPECT_EQ(sysop.vt.row(1), "$ the shell's last line" + std::string(57, ' '));
      EXPECT_EQ(sysop.vt.text().find("Area number"), std::string::npos) << sysop.vt.text();
    } else {
      // The screen moves up a row, for a clear line below it.
      EXPECT_EQ(sysop.vt.row(1).substr(0, 2), "2 ") << sysop.vt.text();  // the list's second line
      EXPECT_EQ(sysop.vt.cursorrow(), 25);
      EXPECT_EQ(sysop.vt.cursorcol(), 1);
      EXPECT_EQ(sysop.vt.row(25), std::string(80, ' '));
    }
  }
}

// ---- the last cell and the last row -----------------------------------------------

// A door copy with the status line on, for the host dir.
void statusline(DoorRun& run, const std::string& dir) {
  run.exe = e2e::copydoor(dir);
  std::ofstream(dir + "/KELDRAN.INI") << "StatusLine = 1\n";
}

// The door with the status line on, a caller on a pty and the sysop's
// terminal of the given type and size, on a host of three areas.
void startwithstatusline(DoorRun& run, const char* name, const char* term, int rows, int cols) {
  const std::string dir = writehost(host(3), name);
  run.hostdir = dir;
  statusline(run, dir);
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.sysopRows = rows;
  run.sysopCols = cols;
  run.env["TERM"] = term;
  run.start();
}

struct CornerCase {
  const char* name;
  const char* term;
  int rows, cols;
  bool chat;  // the chat frame's bottom edge in the corner, else the status line
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

class SysopCorner : public ::testing::TestWithParam<CornerCase> {};

// tmux's and screen's own terminal types wrap at the last column and have
// no way to turn that off: the terminal's bottom right cell is drawn all
// the same, by insertion, and nothing scrolls. On an 80x24 terminal that
// cell ends the status line; on a 60x20 one, in the chat, it is on the
// frame's bottom edge.
TEST_P(SysopCorner, BottomRightCellIsDrawn) {
  const CornerCase& c = GetParam();
  DoorRun run;
  startwithstatusline(run, "screen-corner", c.term, c.rows, c.cols);
  toprompt(run);
  Sysop sysop(run, c.rows, c.cols);
  std::function<bool(const VtScreen&)> drawn;
  if (c.chat) {
    run.sendsysop("\x1b" "c");
    ASSERT_TRUE(run.waitcaller("\xc8User"));
    // The default frame: rows 2 to 20, columns 5 to 75.
    drawn = [&](const VtScreen& v) {
      return v.at(5, 2) == U'\u2554' && v.cells(6, 2, 18) == "Sysop[ESC to exit]" && v.at(5, 20) == U'\u255A' &&
             v.cells(59, 20, 2) == "\u2550\u2550";
    };
  } else {
    drawn = [&](const VtScreen& v) {
      const std::string status = v.row(24);
      return v.row(1).rfind("1     Total: ", 0) == 0 && status.rfind("Node 1 User 1 tty ", 0) == 0 &&
             e2e::endswith(status, "Alt-C chat  Alt-H hang up  Alt-Q quit");
    };
  }
  EXPECT_TRUE(sysop.until(drawn)) << sysop.vt.text();
  if (c.chat) {
    run.sendsysop("\x1b");
    run.drain(200);
  }
  run.sendsysop("\x1bq");
  EXPECT_EQ(run.wait(), 0) << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SysopCorner,
    ::testing::Values(CornerCase{"TmuxStatusLine", "tmux-256color", 24, 80, false},
                      CornerCase{"ScreenStatusLine", "screen", 24, 80, false},
                      CornerCase{"TmuxChat60x20", "tmux-256color", 20, 60, true}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

struct LastRowCase {
  const char* name;
  const char* term;
  int rows;
};

void PrintTo(const LastRowCase& c, std::ostream* os) { *os << c.name; }

class SysopLastRow : public ::testing::TestWithParam<LastRowCase> {};

// A terminal without an alternate screen keeps the door's last screen: the
// door ends with the cursor at the start of a clear line below every row it
// drew, the status line among them, so the shell's prompt overwrites none.
// A taller terminal has that line right below the screen; one as short or
// shorter gets it by scrolling up a row.
TEST_P(SysopLastRow, ShellPromptComesBelowTheScreen) {
  const LastRowCase& c = GetParam();
  DoorRun run;
  startwithstatusline(run, "screen-lastrow", c.term, c.rows, SCREEN_COLUMNS);
  Sysop sysop(run, c.rows, SCREEN_COLUMNS);
  toprompt(run);
  ASSERT_TRUE(sysop.until([](const VtScreen& v) {
    for (int r = 1; r <= v.rows(); ++r)
      if (e2e::endswith(v.row(r), "Alt-Q quit")) return true;
    return false;
  })) << sysop.vt.text();
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
  sysop.update();
  const VtScreen& v = sysop.vt;
  EXPECT_EQ(v.cursorcol(), 1);
  // The screen's 25 rows end at the cursor's row, or rows below it stay blank.
  EXPECT_EQ(v.cursorrow(), std::min(c.rows, 26)) << v.text();
  for (int r = v.cursorrow(); r <= v.rows(); ++r) EXPECT_EQ(v.row(r), std::string(80, ' ')) << "row " << r;
  // Right above: the screen's last row (blank) where the terminal showed
  // it, and the status line.
  const int status = v.cursorrow() - (c.rows >= 25 ? 2 : 1);
  ASSERT_GE(status, 1);
  EXPECT_EQ(v.row(status).rfind("Node 1 User 1 tty ", 0), 0u) << v.text();
  EXPECT_TRUE(e2e::endswith(v.row(status), "Alt-Q quit")) << v.text();
}

INSTANTIATE_TEST_SUITE_P(Terminals, SysopLastRow,
                         ::testing::Values(LastRowCase{"Vt100Rows24", "vt100", 24},
                                           LastRowCase{"Vt100Rows25", "vt100", 25},
                                           LastRowCase{"Vt100Rows30", "vt100", 30},
                                           LastRowCase{"LinuxRows24", "linux", 24},
                                           LastRowCase{"LinuxRows25", "linux", 25}),
                         [](const ::testing::TestParamInfo<LastRowCase>& info) {
                           return std::string(info.param.name);
                         });

// A terminal whose entry cannot move the cursor cannot show the screen:
// the door runs headless there and draws nothing.
TEST(SysopScreen, DumbTerminalGetsNoDrawing) {
  DoorRun run;
  run.hostdir = writehost(host(3), "screen-dumb");
  run.line = Line::Pty;
  run.sysopTerminal = true;
  run.env["TERM"] = "dumb";
  run.start();
  toprompt(run);
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.sysop().find('\x1b'), std::string::npos) << run.sysop();
}

}  // namespace
