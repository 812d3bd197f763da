// The door session set-up: the port through the driver double, the local
// text window on screens of two sizes, and the clear-to-end-of-line text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/comport.h"
#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "run/runrecords.h"
#include "startup/doorsetup.h"

namespace {

// Runs sessionsetup() against a driver double and a screen filled with marks, then inspects the
// driver calls, the port, the window and the cells. A test calls makescreen() and then run(),
// which sets the port, installs the driver and turns a fatal exit into an exit code; -1 means that
// the set-up returned. The port number and the I/O state are globals, so TearDown clears them.
class SessionSetup : public ::testing::Test {
protected:
  void TearDown() override {
    ExitInfo[EI_PORTNUMBER] = 0;
    IoState = 0;
  }

  // A screen full of marks, so a cleared cell shows.
  void makescreen(int rows) {
    screen = std::make_unique<plat::Console>(rows);
    // Stops one cell short of the full screen, because a character in the last cell would take the
    // cursor past the bottom and could scroll the marks.
    for (int i = 0; i < rows * plat::CONSOLE_COLUMNS - 1; ++i) screen->putch('#');
    // Colour 3 on background 1 gives the attribute 0x13 that the cleared cells must carry.
    screen->textcolor(3);
    screen->textbackground(1);
    screen->standin(true);  // the sysop's terminal: a door with a keyboard
    guard.console(*screen);
  }

  std::string run(uint8_t port, bool driver, int* exitcode) {
    ExitInfo[EI_PORTNUMBER] = port;
    fossil.present = driver;
    guard.fossil(fossil);
    testsupport::Capture capture;
    *exitcode = -1;
    try {
      sessionsetup();
    } catch (const testsupport::FatalExit& e) {
      *exitcode = e.code;
    }
    return capture.text();
  }

  testsupport::FakeFossil fossil;
  std::unique_ptr<plat::Console> screen;
  testsupport::DoubleGuard guard;
};

TEST_F(SessionSetup, PortWithoutDriverIsFatalUnlessLocal) {
  struct Case {
    uint8_t port;
    bool driver;
    int exitcode;
    std::string messages;
    std::string init;  // the driver call made
  };
  // The driver counts ports from 0, so port 2 becomes init 1. For the local port 0 the same
  // subtraction wraps to 65535 in 16 bits, and a missing driver is then no error.
  const std::vector<Case> cases = {
      {0, false, -1, "", "init 65535"},
      {0, true, -1, "", "init 65535"},
      {2, false, 1, "\n\aFossil initialisation error\n", "init 1"},
      {1, true, -1, "", "init 0"},
  };
  for (const Case& c : cases) {
    makescreen(25);
    fossil.calls.clear();
    int exitcode;
    EXPECT_EQ(run(c.port, c.driver, &exitcode), c.messages) << int(c.port);
    EXPECT_EQ(exitcode, c.exitcode) << int(c.port);
    // front() of an empty list is undefined, so the test stops here if no call was made.
    ASSERT_FALSE(fossil.calls.empty());
    EXPECT_EQ(fossil.calls.front(), c.init);
    EXPECT_EQ(comgetport(), c.port);
    // A fatal end leaves the screen as it was.
    EXPECT_EQ(screen->cell(1, 1).ch, c.exitcode == 1 ? '#' : ' ') << int(c.port);
  }
}

TEST_F(SessionSetup, WindowLeavesTheTwoBottomRowsClear) {
  for (int rows : {25, 50}) {
    makescreen(rows);
    int exitcode;
    EXPECT_EQ(run(0, false, &exitcode), "");
    EXPECT_EQ(screen->winleft(), 1);
    EXPECT_EQ(screen->wintop(), 1);
    EXPECT_EQ(screen->winright(), 80);
    // Row 23 of 25 or row 48 of 50; the two rows below lie outside the window but must be cleared
    // as well.
    EXPECT_EQ(screen->winbottom(), rows - 2);
    EXPECT_EQ(screen->cursorcol(), 1);
    EXPECT_EQ(screen->cursorrow(), 1);
    for (int row = 1; row <= rows; ++row)
      for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) {
        const plat::Cell& cell = screen->cell(col, row);
        ASSERT_EQ(cell.ch, ' ') << rows << " rows, " << col << "," << row;
        ASSERT_EQ(cell.attr, 0x13) << rows << " rows, " << col << "," << row;
      }
    EXPECT_STREQ(ClrEolSeq, "\x1b[K");
  }
}

}  // namespace
