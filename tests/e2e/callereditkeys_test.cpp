// A caller's terminal of today on a pty, through the real door: with
// CallerEditKeys = 1 its DEL and cursor keys edit the prompt and the chat
// as the PC's keys do; without it the bytes act as they always have.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string AGAIN = PROMPT + std::string(25, ' ') + "\r" + PROMPT;
constexpr uint16_t AREAS = 32;  // a multiple of 16: every area has its place

// AREAS areas, area a with a + 10 messages, none read; no ANSI, no pause.
hostwriter::Host someareas() {
  hostwriter::Host h;
  h.maxMsgAreas = AREAS;
  h.portNumber = 1;
  h.userRecord = 1;
  h.attributes = 0;
  h.lastCombCallers = 2;
  for (int a = 1; a <= AREAS; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = a + 10;
    h.areas.push_back(area);
  }
  return h;
}

struct Door {
  std::string dir;
  DoorRun run;
  // The door with its own KELDRAN.INI, ini, when there is one.
  explicit Door(const std::string& ini) {
    dir = e2e::tempdir("editkeys");
    EXPECT_TRUE(hostwriter::write(someareas(), dir));
    if (!ini.empty()) {
      const std::string doordir = e2e::tempdir("editkeys-door");
      run.exe = e2e::copydoor(doordir);
      std::ofstream(doordir + "/KELDRAN.INI", std::ios::binary) << ini;
    }
    run.hostdir = dir;
    run.line = Line::Pty;
    run.sysopTerminal = true;
    run.start();
    EXPECT_TRUE(run.waitcaller("End of List  ")) << run.caller();
    run.sendcaller("\r");
    EXPECT_TRUE(run.waitcaller(AGAIN)) << run.caller();
  }
  uint16_t lastread(uint16_t a) const {
    return hostwriter::lastreadat(hostwriter::readfile(dir + "/LASTCOMB.BBS"), AREAS, 1, a);
  }
  e2e::VtScreen sysopscreen() const {
    e2e::VtScreen vt(25);
    vt.feed(run.sysop());
    return vt;
  }
};

struct PromptCase {
  const char* what;
  const char* ini;
  std::string typed;
  std::string echo;  // what the caller sees of the line, Enter's new line included
  uint16_t area;     // the area the line resets to no message unread (0: none)
};

TEST(CallerEditKeys, AtThePrompt) {
  const PromptCase cases[] = {
      {"DEL erases", "CallerEditKeys = 1\n", "19\x7f@0\r", "19\b \b@0\r\n", 1},
      {"a cursor key is one key, ignored", "CallerEditKeys = 1\n", "1\x1b[D\x1b[A\x1bOC2@0\r", "12@0\r\n", 12},
      {"DEL does nothing by default", "", "19\x7f@0\r", "19@0\r\n", 19},
      {"DEL does nothing with 0", "CallerEditKeys = 0\n", "19\x7f@0\r", "19@0\r\n", 19},
      {"a cursor key types its bracket by default", "", "1\x1b[D2\r", "1[2\r\n", 0},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.what);
    Door door(c.ini);
    const size_t mark = door.run.caller().size();
    door.run.sendcaller(c.typed);
    ASSERT_TRUE(door.run.waitcaller(c.echo)) << door.run.caller().substr(mark);
    ASSERT_TRUE(door.run.waitcaller("\r" + AGAIN, 5000)) << door.run.caller().substr(mark);
    door.run.drain(50);
    EXPECT_EQ(door.run.caller().substr(mark, c.echo.size()), c.echo);
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(), 0) << door.run.err();
    for (uint16_t a = 1; a <= AREAS; ++a)
      EXPECT_EQ(door.lastread(a), a == c.area ? a + 10 + 1 : 0) << "area " << a;
  }
}

struct ChatCase {
  const char* what;
  const char* ini;
  std::string typed, pane;   // the caller types, then sees in the pane
  std::string more, after;   // the same again
};

TEST(CallerEditKeys, InTheChat) {
  const ChatCase cases[] = {
      {"Left, Right, Delete and DEL edit", "CallerEditKeys = 1\n", "abc\x1b[D\x1b[DX", "aXc", "\x1b[3~\x7f\x1b[C\x1bODY",
       "aY"},
      {"the bytes are typed by default", "", "abc\x1b[D\x1b[DX", "abc[D[DX", "\x7f" "Y", "abc[D[DXY"},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.what);
    Door door(c.ini);
    door.run.sendsysop(ESC + "c");
    ASSERT_TRUE(door.run.waitcaller("[CTRL-R:Redraw]")) << door.run.caller();
    // The caller's pane is the lower one: its first line is row 12 from
    // column 6 in the default window.
    const auto shows = [&](const std::string& text) {
      for (int waited = 0; waited < 5000; waited += 20) {
        if (door.sysopscreen().cells(6, 12, 12) == text + std::string(12 - text.size(), ' ')) return true;
        door.run.drain(20);
      }
      return false;
    };
    door.run.sendcaller(c.typed);
    EXPECT_TRUE(shows(c.pane)) << door.sysopscreen().text();
    door.run.sendcaller(c.more);
    EXPECT_TRUE(shows(c.after)) << door.sysopscreen().text();
    // Back at the prompt, where an empty line leaves.
    const size_t mark = door.run.caller().size();
    door.run.sendsysop(ESC);
    for (int waited = 0; waited < 5000 && door.run.caller().find(AGAIN, mark) == std::string::npos; waited += 20)
      door.run.drain(20);
    ASSERT_NE(door.run.caller().find(AGAIN, mark), std::string::npos) << door.run.caller().substr(mark);
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(), 0) << door.run.err();
  }
}

}  // namespace
