// A chat longer than the caller's time-out: the chat makes no inactivity
// checks, and the session counts the time-out afresh from the chat's end,
// so a caller who typed nothing while the sysop talked is not let go at
// once. The door in-process on the platform doubles and a manual clock.
#include <gtest/gtest.h>

#include <string>

#include "e2e/hard_inprocess.h"
#include "mkhost/hostwriter.h"
#include "platform/console/console.h"
#include "run/runrecords.h"
#include "session/session.h"
#include "support_lib/doorrun.h"

namespace {

TEST(ChatIdle, TheTimeOutStartsAgainWhenTheChatEnds) {
  const std::string dir = e2e::tempdir("chatidle");
  hostwriter::Host host;
  host.maxMsgAreas = 16;
  host.portNumber = 1;
  host.attributes = 0;
  hostwriter::Area area;
  area.name = "General";
  area.messages = 10;
  host.areas.push_back(area);
  ASSERT_TRUE(hostwriter::write(host, dir));

  hard::Session s;
  s.dir = dir;
  s.typed = "\r";  // past End of List; the rest is typed below
  bool pressed = false, over = false;
  std::string command = "1@0\r";
  size_t typed = 0;
  s.onpass = [&] {
    if (!pressed && SessionState == SS_EDIT) {
      // Alt-C, and the ESC that ends the chat: both served in the next pass.
      plat::console().pushkeys({0, 0x2E, 27});
      pressed = true;
    } else if (pressed && !over) {
      // The first reading after it: the sysop talked for three times the
      // caller's time-out.
      s.clock.advance(static_cast<uint32_t>(3 * InactivityTimeOut * plat::TICKS_PER_SECOND));
      over = true;
    }
    // Then the caller types a command, one key a pass.
    if (over && SessionState == SS_EDIT && s.line.input.empty() && typed < command.size())
      s.line.input.push_back(static_cast<uint8_t>(command[typed++]));
  };
  const hard::Outcome out = s.run(nullptr);
  ASSERT_TRUE(over);
  EXPECT_EQ(out.code, 0) << out.messages;
  EXPECT_NE(out.sent.find("[CTRL-R:Redraw]"), std::string::npos) << "no chat";
  EXPECT_EQ(typed, command.size());
  EXPECT_NE(out.sent.find("--> 0     General"), std::string::npos) << testing::PrintToString(out.sent);
}

}  // namespace
