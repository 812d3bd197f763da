// A formatted text reaches the driver as blocks (comwrite), a single
// character as one transmit: the same bytes either way, the same waits for
// room and the same stop when the carrier goes.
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

using Calls = std::vector<std::string>;

constexpr uint16_t REMOTE_RUN =
    IO_PORT_OPEN | IO_REMOTE_OUT | IO_REMOTE_IN | IO_LOCAL_OUT | IO_LOCAL_IN | IO_CARRIER;

class TextBlock : public ::testing::Test {
protected:
  void SetUp() override {
    guard.console(con).fossil(line);
    comsetport(1);
    CallerTextOut = true;
    CallerLastByte = 0;
    IoState = REMOTE_RUN;
  }
  void TearDown() override { IoState = 0; }
  void write(const std::string& text) {
    comwrite(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  plat::Console con{25};
  testsupport::FakeFossil line;
  testsupport::DoubleGuard guard;
};

TEST_F(TextBlock, ComwriteHandsOverWhatTheDriverTakesUntilAllIsSent) {
  struct Case {
    const char* name;
    size_t blockmax;
    Calls calls;
  } cases[] = {
      {"all at once", SIZE_MAX, {"status 0", "transmitblock 0 5", "status 0"}},
      {"two at a time",
       2,
       {"status 0", "transmitblock 0 5", "status 0", "transmitblock 0 3", "status 0", "transmitblock 0 1",
        "status 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.calls.clear();
    line.sent.clear();
    line.blockmax = c.blockmax;
    write("Hello");
    EXPECT_EQ(line.sent, "Hello");
    EXPECT_EQ(line.calls, c.calls);
  }
}

TEST_F(TextBlock, ComwriteWaitsForRoomAndStopsWhenTheCarrierGoes) {
  struct Case {
    const char* name;
    int droppedafter;    // bytes after which the carrier drops, -1 never
    unsigned roomafter;  // status requests before room comes
    std::string sent;
  } cases[] = {
      {"room comes", -1, 4, "Hello"},
      {"the carrier goes mid-text", 2, 0, "He"},
      {"the carrier goes while it waits", 0, 1000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.sent.clear();
    line.carrier = true;
    line.blockmax = 2;
    line.dropAfterTransmits = c.droppedafter > 0 ? c.droppedafter : -1;
    line.outroom = c.roomafter == 0;
    unsigned asked = 0;
    line.onstatus = [&](testsupport::FakeFossil& f) {
      ++asked;
      if (asked == c.roomafter) f.outroom = true;
      if (c.droppedafter == 0 && asked == 3) f.carrier = false;
    };
    write("Hello");
    EXPECT_EQ(line.sent, c.sent);
    if (c.roomafter > 0 && c.droppedafter < 0) {
      EXPECT_GE(asked, c.roomafter);
    }
  }
}

TEST_F(TextBlock, NothingGoesOutsideARemoteRun) {
  for (uint16_t state : {uint16_t{0}, uint16_t(IO_LOCAL_OUT | IO_LOCAL_IN | IO_PORT_OPEN),
                         uint16_t(REMOTE_RUN & ~IO_REMOTE_OUT)}) {
    IoState = state;
    line.calls.clear();
    write("x");
    EXPECT_EQ(line.calls, Calls{}) << state;
  }
}

TEST_F(TextBlock, DprintfSendsItsTextAsOneBlockAndDputcOneTransmit) {
  dprintf("%s %d\n", "area", 7);
  EXPECT_EQ(line.calls, (Calls{"status 0", "transmitblock 0 8", "status 0"}));
  line.calls.clear();
  dputc('x');
  EXPECT_EQ(line.calls, (Calls{"status 0", "transmit 0 120", "status 0"}));
  EXPECT_EQ(line.sent, "area 7\r\nx");
}

// A text the driver takes a few bytes at a time arrives as one given whole,
// with the CR of its line ends where the rule puts them.
TEST_F(TextBlock, ATextCutIntoBlocksIsTheTextSentWhole) {
  const std::string text = "\x1b[1;33m12   \x1b[0;37mTotal: 5\n\nEnd\r\n\n";
  std::string whole;
  for (size_t blockmax : {SIZE_MAX, size_t{1}, size_t{3}, size_t{7}}) {
    line.sent.clear();
    line.blockmax = blockmax;
    CallerLastByte = 0;
    dprintf("%s", text.c_str());
    if (whole.empty()) whole = line.sent;
    EXPECT_EQ(line.sent, whole) << blockmax;
  }
  EXPECT_EQ(whole, "\x1b[1;33m12   \x1b[0;37mTotal: 5\r\n\r\nEnd\r\n\r\n");
}

// A run through dwrite reaches both sides as the same bytes dputc gives one
// at a time: longer than one buffer, a line end on either side of a
// buffer's edge, sequences for the local screen, with and without the CR
// the session's text gets.
TEST_F(TextBlock, DwriteIsDputcForEachByte) {
  // The CR of a buffer's last byte and the LF that starts the next.
  std::string edge(1023, 'a');
  edge += "\r\n\nb";
  const std::string texts[] = {
      "plain",
      "\x1b[5;10Hone\ntwo\r\n\x1b[1;33mthree\x1b[K\n",
      edge,
      std::string(3000, '\xcd') + "\n",
  };
  struct Side {
    std::string sent;
    std::vector<uint8_t> cells;
    int col, row;
  };
  auto run = [&](const std::string& text, bool whole, plat::Console& screen) {
    guard.console(screen);
    AnsiParser = AnsiParserState{};
    CallerLastByte = 0;
    line.sent.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (whole) {
      dwrite(bytes, text.size());
    } else {
      for (uint8_t ch : text) dputc(ch);
    }
    Side side{line.sent, {}, screen.cursorcol(), screen.cursorrow()};
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) {
        side.cells.push_back(screen.cell(col, row).ch);
        side.cells.push_back(screen.cell(col, row).attr);
      }
    return side;
  };
  for (bool textout : {true, false}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 20) + (textout ? " with CRs" : " as it is"));
      CallerTextOut = textout;
      plat::Console one{25}, other{25};
      const Side bytewise = run(text, false, one);
      const Side whole = run(text, true, other);
      EXPECT_EQ(whole.sent, bytewise.sent);
      EXPECT_EQ(whole.cells, bytewise.cells);
      EXPECT_EQ(whole.col, bytewise.col);
      EXPECT_EQ(whole.row, bytewise.row);
      EXPECT_EQ(CallerLastByte, static_cast<uint8_t>(text.back()));
    }
  }
  CallerTextOut = true;
}

}  // namespace
