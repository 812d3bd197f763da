// A door without the sysop's terminal: nothing can ever press a key there,
// so the set-up lets it run only for a caller on line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "door/comport.h"
#include "doubles/capture.h"
#include "doubles/doubleguard.h"
#include "doubles/fakefossil.h"
#include "hostdata/hostimages.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "startup/doorsetup.h"

namespace {

TEST(HeadlessSetup, ADoorWithNobodyToServeEndsAtOnce) {
  struct Case {
    const char* what;
    uint8_t port;
    bool driver;
    bool carrier;
    bool keyboard;     // the sysop's terminal is there
    int exitcode;      // -1: the set-up returns and the session runs
    std::string messages;
  };
  const Case cases[] = {
      {"caller on line, headless", 1, true, true, false, -1, ""},
      {"no caller, headless", 1, true, false, false, 0, "\nNo caller on line\n"},
      {"no caller, sysop at the terminal", 1, true, false, true, -1, ""},
      {"local session, headless", 0, false, false, false, 1, "\n\aLocal session needs a terminal\n"},
      {"local session, sysop at the terminal", 0, false, false, true, -1, ""},
      {"no driver, headless", 2, false, false, false, 1, "\n\aFossil initialisation error\n"},
  };
  // Standard I/O is never the sysop's terminal here, however the tests run.
  setenv("KELDRAN_COM99", "stdio", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakeFossil fossil;
    fossil.present = c.driver;
    fossil.carrier = c.carrier;
    auto screen = std::make_unique<plat::Console>(25);
    screen->standin(c.keyboard);
    testsupport::DoubleGuard guard;
    guard.fossil(fossil).console(*screen);
    ExitInfo[EI_PORTNUMBER] = c.port;
    int code = -1;
    std::string messages;
    {
      testsupport::Capture capture;
      try {
        sessionsetup();
      } catch (const testsupport::FatalExit& e) {
        code = e.code;
      }
      messages = capture.text();
    }
    EXPECT_EQ(code, c.exitcode);
    EXPECT_EQ(messages, c.messages);
    if (c.exitcode == 0) {
      // The line opened for nobody is put back before the end.
      EXPECT_EQ(fossil.calls.back(), "deinit 0");
      EXPECT_EQ(IoState & IO_PORT_OPEN, 0);
    }
    ExitInfo[EI_PORTNUMBER] = 0;
    IoState = 0;
  }
  unsetenv("KELDRAN_COM99");
}

}  // namespace
