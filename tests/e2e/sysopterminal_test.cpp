// The sysop's terminal, the real door on a pty of its own: a terminal that
// goes away while the door runs with SIGHUP ignored (as under nohup), and a
// caller whose line stalls while the status line is on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/vtscreen.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

constexpr uint8_t ANSI = 0x08;
const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string ENDLIST = "End of List";
const std::string CHATFRAME = "\xc9Sysop[ESC to exit]";

hostwriter::Host host(int port, int areas) {
  hostwriter::Host h;
  h.portNumber = static_cast<uint8_t>(port);
  h.userRecord = 7;
  h.attributes = ANSI;
  h.maxMsgAreas = static_cast<uint16_t>(areas < 48 ? 48 : (areas + 15) / 16 * 16);
  for (int a = 1; a <= areas; ++a) {
    hostwriter::Area area;
    area.name = "Area " + std::to_string(a);
    area.messages = 40;
    h.areas.push_back(area);
  }
  return h;
}

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The door with a KELDRAN.INI of its own that keeps a log, and the sysop's
// terminal on a pty; returns the log's path.
std::string setup(DoorRun& run, int port, int areas, const std::string& ini, const std::string& tag) {
  run.hostdir = e2e::tempdir(tag);
  EXPECT_TRUE(hostwriter::write(host(port, areas), run.hostdir));
  const std::string doordir = e2e::tempdir(tag + "-door");
  run.exe = e2e::copydoor(doordir);
  const std::string log = doordir + "/door.log";
  std::ofstream(doordir + "/KELDRAN.INI", std::ios::binary) << "LogFile = " << log << "\n" << ini;
  run.port = port;
  run.sysopTerminal = true;
  return log;
}

// Text from mark on in what the caller received.
bool callergets(DoorRun& run, size_t mark, const std::string& text, int ms = 8000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (run.caller().find(text, mark) != std::string::npos) return true;
    run.drain(20);
  }
  return false;
}

// ---- a terminal that goes ------------------------------------------------------

// The terminal closes during the chat: the chat ends as if the sysop had
// pressed ESC, the caller gets the prompt back and is served headless,
// and the door ends when the caller leaves.
TEST(SysopTerminalGone, DuringTheChatTheChatEndsAndTheCallerIsServed) {
  DoorRun run;
  const std::string log = setup(run, 1, 3, "InactivityTimeOut = 20\n", "gone-chat");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  run.sendsysop(ESC + "c");
  ASSERT_TRUE(run.waitcaller(CHATFRAME)) << run.caller();
  const size_t mark = run.caller().find(CHATFRAME);

  run.closesysop();
  ASSERT_TRUE(callergets(run, mark, PROMPT)) << "the chat did not end: " << run.caller().substr(mark);
  // Served headless: a command is carried out and the prompt comes back.
  const size_t again = run.caller().size();
  run.sendcaller("?\r");
  ASSERT_TRUE(callergets(run, again, ENDLIST)) << run.caller().substr(again);
  run.sendcaller("\r");
  ASSERT_TRUE(callergets(run, again, PROMPT)) << run.caller().substr(again);
  run.closecaller();
  EXPECT_EQ(run.wait(5000), 0) << run.err();

  const std::string text = readfile(log);
  const size_t gone = text.find(" headless reason=hangup\n");
  EXPECT_NE(gone, std::string::npos) << text;
  EXPECT_NE(text.find(" end reason=hangup\n", gone), std::string::npos) << text;
}

// At the prompt of a session with a caller the door goes on too, and the
// inactivity rule still ends it.
TEST(SysopTerminalGone, AtThePromptTheCallerIsServedToTheEnd) {
  DoorRun run;
  const std::string log = setup(run, 1, 3, "InactivityTimeOut = 2\n", "gone-prompt");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitcaller(ENDLIST)) << run.caller();
  run.sendcaller("\r");
  ASSERT_TRUE(run.waitcaller(PROMPT)) << run.caller();
  run.closesysop();
  EXPECT_EQ(run.wait(8000), 0) << run.err();
  const std::string text = readfile(log);
  const size_t gone = text.find(" headless reason=hangup\n");
  EXPECT_NE(gone, std::string::npos) << text;
  EXPECT_NE(text.find(" end reason=inactive\n", gone), std::string::npos) << text;
}

// A local session has nobody left to serve: it ends at once, as a
// headless door with nobody on the line does.
TEST(SysopTerminalGone, ALocalSessionEnds) {
  DoorRun run;
  const std::string log = setup(run, 0, 3, "", "gone-local");
  run.ignoreHangup = true;
  run.start();
  ASSERT_TRUE(run.waitsysop("End of List")) << run.sysop();
  run.sendsysop("\r");
  ASSERT_TRUE(run.waitsysop("Enter area-number")) << run.sysop();
  run.closesysop();
  EXPECT_EQ(run.wait(5000), 0) << run.err();
  const std::string text = readfile(log);
  EXPECT_NE(text.find(" headless reason=hangup\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" end reason=hangup\n"), std::string::npos) << text;
}

// While the door waits for a caller who reads nothing, the terminal goes:
// the wait goes on with the line's rules, and when the caller reads again
// the session carries on to its end.
TEST(SysopTerminalGone, DuringAWaitForTheLine) {
  DoorRun run;
  const std::string log = setup(run, 1, 1024, "", "gone-stall");
  run.line = Line::Pty;
  run.ignoreHangup = true;
  run.stallcaller(true);
  run.start();
  // The list fills the line, and the door waits for it.
  ASSERT_TRUE(run.waitsysop("Area 2")) << run.sysop();
  run.closesysop();
  run.drain(300);
  run.stallcaller(false);
  ASSERT_TRUE(run.waitcaller(ENDLIST, 15000)) << run.caller().size();
  run.sendcaller("\r");
  ASSERT_TRUE(callergets(run, run.caller().rfind(ENDLIST), PROMPT)) << run.caller().size();
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(8000), 0) << run.err();
  const std::string text = readfile(log);
  EXPECT_NE(text.find(" headless reason=hangup\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" end reason=left\n"), std::string::npos) << text;
}

// ---- the status line during a stall -------------------------------------------------

// A caller who reads nothing holds the door in a wait for the line; the
// status line's clock goes on once a second all the same.
TEST(SysopTerminalStatusLine, ItsClockGoesOnWhileTheLineIsStalled) {
  DoorRun run;
  setup(run, 1, 1024, "StatusLine = 1\n", "status-stall");
  run.line = Line::Pty;
  run.stallcaller(true);
  run.start();
  // The status row shows the time on line as m:ss; wait for two of its
  // seconds while the caller never reads.
  auto shows = [&](const std::string& time) {
    for (int waited = 0; waited < 8000; waited += 20) {
      e2e::VtScreen vt(run.sysopRows, run.sysopCols);
      vt.feed(run.sysop());
      if (vt.row(run.sysopRows - 1).find(" " + time + " ") != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  };
  ASSERT_TRUE(run.waitsysop("Area 2")) << run.sysop();
  EXPECT_TRUE(shows("0:02"));
  EXPECT_TRUE(shows("0:04"));
  EXPECT_EQ(run.caller().find(ENDLIST), std::string::npos) << "the caller was never stalled";
  run.sendsysop(ESC + "q");
  EXPECT_EQ(run.wait(5000), 0) << run.err();
}

}  // namespace
