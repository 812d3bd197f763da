// The sysop chat in the real door: the caller on a pty, the sysop at the
// door's own terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <iterator>
#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";

using e2e::go;

// One area, ANSI off for the session: the chat draws with ANSI anyway.
hostwriter::Host chathost() {
  return e2e::testhost({e2e::area("General", 10)}, 0x04, 1);
}

class ChatE2E : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string dir = e2e::tempdir("chat");
    ASSERT_TRUE(hostwriter::write(chathost(), dir));
    run.hostdir = dir;
    run.line = Line::Pty;
    run.sysopTerminal = true;
    run.start();
    ASSERT_TRUE(run.waitcaller("End of List  Press [Enter] to continue")) << run.caller();
    run.sendcaller("\r");
    ASSERT_TRUE(run.waitcaller(PROMPT + std::string(25, ' ') + "\r" + PROMPT)) << run.caller();
  }

  // Alt-C at the sysop's keyboard; returns once the caller has the whole
  // window, the sysop's pane painted last.
  void openchat() {
    run.sendsysop(ESC + "c");
    ASSERT_TRUE(run.waitcaller("\xc9Sysop[ESC to exit]")) << run.caller();
    ASSERT_TRUE(run.waitcaller(ESC + "[1;36m" + go(6, 3) + go(6, 3) + std::string(69, ' ')));
    ASSERT_TRUE(run.waitcaller(go(6, 10) + go(6, 10) + std::string(69, ' ') + go(6, 3)));
  }

  // Bytes the caller receives from now on hold text.
  bool callergets(const std::string& text) { return callergets(text, run.caller().size()); }
  bool callergets(const std::string& text, size_t mark) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (run.caller().find(text, mark) != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  }


  DoorRun run;
};

TEST_F(ChatE2E, BothSidesTypeInTheirOwnPanesAndEscReturnsToThePrompt) {
  size_t mark = run.caller().size();
  openchat();
  const std::string frame = ESC + "[0;34;46m" + go(5, 2) + "\xc9Sysop";
  EXPECT_EQ(run.caller().substr(mark, frame.size()), frame);
  // The sysop's screen shows the frame as box-drawing characters.
  EXPECT_TRUE(run.waitsysop("\u2554")) << run.sysop();
  EXPECT_TRUE(run.waitsysop("\u2557"));
  EXPECT_TRUE(run.waitsysop("\u255a"));
  EXPECT_TRUE(run.waitsysop("\u2560"));

  // The sysop's pane owns the screen: the caller gets the bare characters.
  mark = run.caller().size();
  run.sendsysop("hello");
  ASSERT_TRUE(callergets("hello")) << run.caller().substr(mark);
  EXPECT_EQ(run.caller().substr(mark), "hello");
  // The caller's typing goes to the bottom pane, its colours and place first.
  const std::string callers = ESC + "[1;32m" + go(6, 12) + "hi";
  mark = run.caller().size();
  run.sendcaller("hi");
  ASSERT_TRUE(callergets(callers)) << run.caller().substr(mark);
  EXPECT_EQ(run.caller().substr(mark), callers);
  // The caller's ESC is ignored; the sysop's pane takes the screen back.
  run.sendcaller(ESC);
  run.drain(200);
  const std::string sysops = ESC + "[1;36m" + go(11, 3) + "!";
  mark = run.caller().size();
  run.sendsysop("!");
  ASSERT_TRUE(callergets(sysops)) << run.caller().substr(mark);
  EXPECT_EQ(run.caller().substr(mark), sysops);
  EXPECT_TRUE(run.waitsysop("hello"));

  // A lone ESC from the sysop ends the chat; the session carries on.
  run.sendsysop(ESC);
  run.drain(500);
  EXPECT_EQ(run.wait(0), -1);
  mark = run.caller().size();
  run.sendcaller("1@0\r");
  ASSERT_TRUE(callergets("--> 0     General", mark)) << run.caller().substr(mark);
  ASSERT_TRUE(callergets("General" + std::string(24, ' ') + "\r\n\r" + PROMPT, mark));
  run.sendcaller("\r");
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_TRUE(run.callerclosed());
}

TEST_F(ChatE2E, LineDroppedDuringTheChatEndsChatAndSession) {
  openchat();
  run.sendcaller("x");
  ASSERT_TRUE(run.waitcaller(ESC + "[1;32m" + go(6, 12) + "x")) << run.caller();
  run.closecaller();
  EXPECT_EQ(run.wait(), 0) << run.err();
}


}  // namespace
