// What the session shows when a chat ends, in each state it can be in when
// the sysop presses Alt-C: the door in-process on the platform doubles, a
// caller without ANSI, the sysop's keys pushed into the console.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "chat/chat.h"
#include "hostdata/hostimages.h"
#include "mkhost/hostwriter.h"
#include "platform/console/console.h"
#include "session/session.h"
#include "support_lib/doorrun.h"
#include "e2e/hard_inprocess.h"

namespace {

struct ChatEnd {
  const char* what;
  bool paging;                      // ATTR_PAUSE, two area lines a page
  std::function<bool()> when;       // press Alt-C in this pass
  const char* answer;               // the caller's keys once the chat is over
  std::string shown;                // the caller's bytes from the chat's end on
  std::string row1;                 // the local screen's first row after it
};

// The local screen's row as text.
std::string localrow(int row) {
  std::string s;
  for (int col = 1; col <= plat::CONSOLE_COLUMNS; ++col) s += static_cast<char>(plat::console().cell(col, row).ch);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(SessionAfterChat, ShowsAgainWhereItWas) {
  const std::string line2 = "\r2     Total: 20    UnRead: 21    Area 2                         \r\n";
  const std::string line3 = "\r3     Total: 30    UnRead: 31    Area 3                         \r\n";
  const std::string more = "\rMore [Y/n], [c]ont : ";
  const std::string endlist = "\rEnd of List  Press [Enter] to continue";
  const ChatEnd cases[] = {
      {"the list goes on with the next area", false,
       [] { return SessionState == SS_LIST && CurArea == 2; }, "", "\r\n" + line2 + line3 + endlist,
       "2     Total: 20    UnRead: 21    Area 2"},
      {"More is asked again", true, [] { return SessionState == SS_WAITMORE; }, "\r",
       "\r\n" + more + line3 + endlist, "More [Y/n], [c]ont :"},
      {"End of List is shown again", false, [] { return SessionState == SS_WAITENTER; }, "",
       "\r\n" + endlist, "End of List  Press [Enter] to continue"},
  };
  const std::string dir = e2e::tempdir("afterchat");
  for (const ChatEnd& c : cases) {
    SCOPED_TRACE(c.what);
    hostwriter::Host host;
    host.maxMsgAreas = 16;
    host.portNumber = 1;
    host.attributes = c.paging ? ATTR_PAUSE : 0;
    host.screenLength = 3;
    for (int a = 1; a <= 3; ++a) {
      hostwriter::Area area;
      area.name = "Area " + std::to_string(a);
      area.messages = 10 * a;
      host.areas.push_back(area);
    }
    ASSERT_TRUE(hostwriter::write(host, dir));
    hard::Session s;
    s.dir = dir;
    s.typed = "";
    bool pressed = false, over = false;
    size_t end = std::string::npos;
    std::string row1;
    size_t answered = 0;
    s.onpass = [&] {
      if (!pressed && c.when()) {
        plat::console().pushkeys({0, 0x2E, 27});  // Alt-C, and ESC at once
        pressed = true;
      } else if (pressed && !over && SysopPane.lines == nullptr) {
        over = true;
        end = s.line.sent.rfind("[CTRL-R:Redraw]");
        row1 = localrow(1);
      } else if (over && answered < std::string(c.answer).size() && s.line.input.empty() &&
                 (SessionState == SS_WAITMORE || SessionState == SS_WAITENTER)) {
        s.line.input.push_back(static_cast<uint8_t>(c.answer[answered++]));
      }
    };
    const hard::Outcome out = s.run(nullptr);
    ASSERT_TRUE(over);
    EXPECT_EQ(out.code, 0) << out.messages;
    ASSERT_NE(end, std::string::npos);
    // The chat's last bytes place the cursor in the sysop's pane; then the
    // session's own.
    const size_t from = out.sent.find("\r\n", end);
    ASSERT_NE(from, std::string::npos) << testing::PrintToString(out.sent.substr(end));
    EXPECT_EQ(out.sent.substr(from, c.shown.size()), c.shown)
        << testing::PrintToString(out.sent.substr(end));
    EXPECT_EQ(row1, c.row1);
  }
}

}  // namespace
