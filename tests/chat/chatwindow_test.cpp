// The chat window: geometry repair, pane set-up, frame, the loop's ending
// rules and the release of the pane storage.
#include <cctype>
#include <limits>
#include <string>

#include "chatfixture.h"
#include "door/route.h"

namespace {

using chattest::ChatFixture;
using chattest::ESC;
using chattest::go;

struct GeometryCase {
  const char* name;
  int16_t top, bottom, left, right, scroll;
  // The working geometry expected after repair; the five numbers before it are the configured
  // ones.
  ChatGeometry window;
  int16_t width, lineCount, sysopTop, userTop, step;
};

const GeometryCase GEOMETRY[] = {
    {"defaults", 2, 20, 5, 75, 50, {2, 20, 5, 75}, 69, 8, 3, 12, 4},
    {"odd height loses its last row", 2, 11, 5, 75, 50, {2, 10, 5, 75}, 69, 3, 3, 7, 1},
    {"bottom above top, no room either way", 20, 5, 5, 75, 50, {2, 10, 5, 75}, 69, 3, 3, 7, 1},
    {"bottom too close, pushed down", 5, 3, 5, 75, 50, {5, 13, 5, 75}, 69, 3, 6, 10, 1},
    {"bottom 10 leaves room for top 1", 12, 10, 5, 75, 50, {1, 9, 5, 75}, 69, 3, 2, 6, 1},
    {"all four zero", 0, 0, 0, 0, 50, {1, 23, 1, 79}, 77, 10, 2, 13, 5},
    {"left beyond right, no room either way", 2, 20, 70, 10, 50, {2, 20, 20, 60}, 39, 8, 3, 12, 4},
    {"too narrow, left moves", 2, 20, 65, 70, 50, {2, 20, 50, 70}, 19, 8, 3, 12, 4},
    {"too narrow, right moves", 2, 20, 10, 15, 50, {2, 20, 10, 30}, 19, 8, 3, 12, 4},
    {"out of range on both ends", -3, 99, 80, -1, 50, {1, 23, 1, 79}, 77, 10, 2, 13, 5},
    {"bottom 24 is past the last row", 2, 24, 5, 75, 50, {2, 22, 5, 75}, 69, 9, 3, 13, 4},
    {"right 80 is past the last column", 2, 20, 5, 80, 50, {2, 20, 5, 79}, 73, 8, 3, 12, 4},
    {"scroll 0", 2, 20, 5, 75, 0, {2, 20, 5, 75}, 69, 8, 3, 12, 1},
    {"scroll negative", 2, 20, 5, 75, -5, {2, 20, 5, 75}, 69, 8, 3, 12, 1},
    {"scroll most negative", 2, 20, 5, 75, std::numeric_limits<int16_t>::min(), {2, 20, 5, 75}, 69, 8, 3, 12, 1},
    {"scroll 30", 2, 20, 5, 75, 30, {2, 20, 5, 75}, 69, 8, 3, 12, 2},
    {"scroll 10", 2, 20, 5, 75, 10, {2, 20, 5, 75}, 69, 8, 3, 12, 1},
    {"scroll 100", 2, 20, 5, 75, 100, {2, 20, 5, 75}, 69, 8, 3, 12, 8},
    {"scroll very large", 2, 20, 5, 75, std::numeric_limits<int16_t>::max(), {2, 20, 5, 75}, 69, 8, 3, 12, 8},
};

class GeometryTest : public ChatFixture, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTest, RepairsWindowAndSetsUpPanes) {
  const GeometryCase& c = GetParam();
  ChatWindowTop = c.top;
  ChatWindowBottom = c.bottom;
  ChatWindowLeft = c.left;
  ChatWindowRight = c.right;
  ChatScrollSize = c.scroll;
  chatopen();

  EXPECT_EQ(ChatWindow.top, c.window.top);
  EXPECT_EQ(ChatWindow.bottom, c.window.bottom);
  EXPECT_EQ(ChatWindow.left, c.window.left);
  EXPECT_EQ(ChatWindow.right, c.window.right);
  EXPECT_EQ(ChatScrollStep, c.step);
  for (const ChatPane* p : {&SysopPane, &UserPane}) {
    EXPECT_EQ(p->left, c.window.left + 1);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->lineCount, c.lineCount);
    EXPECT_EQ(p->cursorLine, 0);
    EXPECT_EQ(p->cursorCol, 0);
  }
  EXPECT_EQ(SysopPane.top, c.sysopTop);
  EXPECT_EQ(UserPane.top, c.userTop);
  EXPECT_EQ(SysopPane.id, CHAT_SYSOP);
  EXPECT_EQ(UserPane.id, CHAT_USER);

  // The frame stands where the repaired geometry says, on the local screen.
  const ChatGeometry& w = c.window;
  // Exact without rounding, because the repair leaves an even distance between top and bottom:
  // rows 1 to 23 give 1 + 11 = 12.
  const int divider = w.top + (w.bottom - w.top) / 2;
  EXPECT_EQ(screen(w.left, w.top, 19), "\xc9Sysop[ESC to exit]");
  // The corner and the 18 characters of the label take 19 cells, so this is the first fill cell.
  // In the narrowest windows, 20 columns across, it is also the last one, the cell checked next.
  EXPECT_EQ(con.cell(w.left + 19, w.top).ch, 0xCD);
  EXPECT_EQ(con.cell(w.right - 1, w.top).ch, 0xCD);
  EXPECT_EQ(con.cell(w.right, w.top).ch, 0xBB);
  EXPECT_EQ(screen(w.left, w.bottom, 5), "\xc8User");
  EXPECT_EQ(con.cell(w.right, w.bottom).ch, 0xBC);
  EXPECT_EQ(screen(w.left, divider, 16), "\xcc[CTRL-R:Redraw]");
  EXPECT_EQ(con.cell(w.right, divider).ch, 0xB9);
  // The panes and the frame must meet without a gap: the divider lies right below the sysop's last
  // line, the bottom edge right below the caller's.
  EXPECT_EQ(divider, SysopPane.top + SysopPane.lineCount);
  EXPECT_EQ(UserPane.top + UserPane.lineCount, w.bottom);
  for (int row = w.top + 1; row < w.bottom; ++row) {
    // The divider row has its own end pieces, checked above.
    if (row == divider) continue;
    EXPECT_EQ(con.cell(w.left, row).ch, 0xBA) << "row " << row;
    EXPECT_EQ(con.cell(w.right, row).ch, 0xBA) << "row " << row;
  }
  // The cursor waits at the start of the sysop's pane.
  EXPECT_EQ(con.cursorcol(), w.left + 1);
  EXPECT_EQ(con.cursorrow(), w.top + 1);

  // Working values only: the next chat starts from the configuration again.
  EXPECT_EQ(ChatWindowTop, c.top);
  EXPECT_EQ(ChatWindowBottom, c.bottom);
  EXPECT_EQ(ChatWindowLeft, c.left);
  EXPECT_EQ(ChatWindowRight, c.right);
  EXPECT_EQ(ChatScrollSize, c.scroll);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeometryTest, ::testing::ValuesIn(GEOMETRY),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

using ChatWindowTest = ChatFixture;

// The caller receives the frame as CP437 bytes and the panes painted in
// their own colours, the sysop's pane last.
TEST_F(ChatWindowTest, OpeningSendsFrameThenUserPaneThenSysopPane) {
  chatopen();
  const std::string got = take();

  // The row is 71 cells wide, columns 5 to 75: corner, 18 label characters, 51 fill cells, corner.
  // The bottom row adds up as 1 + 4 + 65 + 1 and the divider as 1 + 15 + 54 + 1.
  std::string frame = std::string(1, ESC) + "[0;34;46m" + go(5, 2) + "\xc9Sysop[ESC to exit]" +
                      std::string(51, '\xcd') + "\xbb";
  // Row 11 gets side pieces here too; the divider, sent last, goes over them.
  for (int row = 3; row <= 19; ++row) frame += go(5, row) + "\xba" + go(75, row) + "\xba";
  frame += go(5, 20) + "\xc8User" + std::string(65, '\xcd') + "\xbc";
  frame += go(5, 11) + "\xcc[CTRL-R:Redraw]" + std::string(54, '\xcd') + "\xb9";
  // Stops the test on a mismatch, since the substr below throws if fewer bytes arrived than the
  // frame has.
  ASSERT_EQ(got.substr(0, frame.size()), frame);

  // The painting of an empty pane. The position is sent twice per line, once for the text and once
  // for the blanks after it, and with no text both are column 6. The cursor finally goes back to
  // the first line.
  auto pane = [](const std::string& colour, int top) {
    std::string s = colour + go(6, top) + go(6, top) + std::string(69, ' ');
    for (int row = top + 1; row < top + 8; ++row) s += go(6, row) + go(6, row) + std::string(69, ' ');
    return s + go(6, top);
  };
  // The caller's pane names its background because the frame used another one; the sysop's pane
  // shares it and sends the foreground alone.
  EXPECT_EQ(got.substr(frame.size()),
            pane(std::string(1, ESC) + "[1;32;40m", 12) + pane(std::string(1, ESC) + "[1;36m", 3));
  EXPECT_EQ(ChatOwner, CHAT_SYSOP);
}

TEST_F(ChatWindowTest, PaneStorageIsReleasedAtTheEnd) {
  const int before = blocksinuse();
  chatopen();
  // Two line arrays and 2 x 8 line buffers.
  EXPECT_EQ(blocksinuse(), before + 2 + 16);
  chatclose();
  EXPECT_EQ(blocksinuse(), before);
  EXPECT_EQ(SysopPane.lines, nullptr);
  EXPECT_EQ(UserPane.lines, nullptr);
}

// Keys queued on both sides come one per side per turn, so the order in
// which the loop meets them is known.
TEST_F(ChatWindowTest, EachSideTypesInItsOwnPaneUntilTheSysopsEsc) {
  const int before = blocksinuse();
  line.type("\x1b" "z");             // the caller's ESC never ends the chat
  con.pushkeys({'a', 'b', 27, 'q'});  // 'q' comes after the sysop's ESC
  // Turn by turn: 'a' with the caller's ESC, 'b' with 'z', then the sysop's ESC, which ends the
  // loop before 'q' is read.
  chat();

  EXPECT_EQ(screen(6, 3, 3), "ab ");
  EXPECT_EQ(screen(6, 12, 2), "z ");
  EXPECT_TRUE(con.kbhit()) << "keys after the ESC stay unread";
  EXPECT_EQ(con.getch(), 'q');
  EXPECT_EQ(blocksinuse(), before);
  // The caller saw the sysop's typing too.
  const std::string got = take();
  // The caller's ESC came between 'a' and 'b' but sent nothing and took no ownership, so the two
  // letters arrive together and the colour change comes with 'z'.
  EXPECT_NE(got.find("ab" + std::string(1, ESC) + "[1;32m" + go(6, 12) + "z"), std::string::npos);
}

TEST_F(ChatWindowTest, SysopsKeyIsAppliedFirstInATurn) {
  line.type("c");
  con.pushkeys({'s', 27});
  chat();
  // Both keys wait in the same turn. Were the caller's applied first, 's' would come last, behind
  // a colour change of its own.
  const std::string tail = "s" + std::string(1, ESC) + "[1;32m" + go(6, 12) + "c";
  const std::string got = take();
  // Guards the subtraction below, which would wrap around in size_t if less had arrived.
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
}

TEST_F(ChatWindowTest, LocalSessionTypesInTheBottomPaneAndEndsOnEsc) {
  // Makes the session local through IoState alone; the line double is left as it is. The cast is
  // there because ~ yields an int.
  IoState &= static_cast<uint16_t>(~IO_CARRIER);
  line.type("x");  // a line without carrier is not read
  con.pushkeys({'l', 27, 'k'});
  const int before = blocksinuse();
  chat();
  EXPECT_EQ(screen(6, 12, 2), "l ");
  EXPECT_EQ(screen(6, 3, 1), " ");
  EXPECT_EQ(con.getch(), 'k');
  EXPECT_EQ(line.input.size(), 1u);
  EXPECT_EQ(blocksinuse(), before);
}

TEST_F(ChatWindowTest, CarrierGoneAtOpeningDrawsWindowAndReadsNoKey) {
  // Here the line loses its carrier while IoState is left alone, so this is a remote session whose
  // caller is gone, not a local one.
  line.carrier = false;
  line.type("c");
  con.pushkeys({'s'});
  const int before = blocksinuse();
  chat();
  EXPECT_EQ(screen(5, 2, 6), "\xc9Sysop");
  EXPECT_TRUE(con.kbhit());
  EXPECT_EQ(line.input.size(), 1u);
  EXPECT_EQ(blocksinuse(), before);
}

TEST_F(ChatWindowTest, CarrierLostDuringChatEndsIt) {
  // The line hangs up once the caller's bytes are used up.
  line.onstatus = [](testsupport::FakeFossil& l) {
    // Evaluated again as the line is asked for its status, so the carrier holds until 'y' has been
    // taken.
    if (l.input.empty()) l.carrier = false;
  };
  // Has to be queued before chat(): with no input waiting, the hook would drop the carrier during
  // the opening.
  line.type("xy");
  con.pushkeys({'a', 'b', 'c', 'd'});
  const int before = blocksinuse();
  chat();
  // Two turns: the caller's two bytes, and two of the sysop's keys.
  EXPECT_EQ(screen(6, 12, 3), "xy ");
  EXPECT_EQ(screen(6, 3, 3), "ab ");
  EXPECT_EQ(con.getch(), 'c');
  EXPECT_EQ(blocksinuse(), before);
}

TEST_F(ChatWindowTest, SecondChatStartsFromTheConfiguredValues) {
  // Rows 2 to 11 are repaired to 2 to 10, which gives panes of 3 lines, and 100 percent of those
  // is a step of 3.
  ChatWindowBottom = 11;
  ChatScrollSize = 100;
  // The second pass shows a step written back over the percentage: 3 percent of 3 lines would give
  // a step of 1.
  for (int i = 0; i < 2; ++i) {
    con.pushkeys({27});
    chat();
    EXPECT_EQ(ChatWindow.bottom, 10);
    EXPECT_EQ(ChatScrollStep, 3);
  }
  // Needed besides the loop, because a stored 10 would pass the checks there just as 11 does.
  EXPECT_EQ(ChatWindowBottom, 11);
}

}  // namespace
