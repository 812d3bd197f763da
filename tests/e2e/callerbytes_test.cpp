// The bytes between the real door and its caller, and the sysop's keys
// that reach them: line ends a plain terminal shows as lines, the sysop's
// NUL key, and a caller who types accented letters in UTF-8 or in code
// page 437.
#include <gtest/gtest.h>

#include <string>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;

const std::string ESC = "\x1b";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string FULLPROMPT = PROMPT + std::string(25, ' ') + "\r" + PROMPT;

using e2e::go;

// Four areas on a screen of three lines, ANSI off: the list stops at
// "More"; the host's own text after "End of List" holds a line feed too.
hostwriter::Host fourareas() {
  hostwriter::Host h = e2e::testhost(
      {e2e::area("General", 10), e2e::area("Sysop", 10), e2e::area("Files", 10), e2e::area("Games", 10)}, 0x04, 1);
  h.screenLength = 3;
  h.pressEnterText = "Press\n[Enter]";
  return h;
}

struct Door {
  DoorRun run;
  explicit Door(const hostwriter::Host& host, const char* tag) {
    const std::string dir = e2e::tempdir(tag);
    EXPECT_TRUE(hostwriter::write(host, dir));
    run.hostdir = dir;
    run.line = Line::Socket;
    run.port = 1;
  }
  // Waits until what came after mark holds expect.
  bool after(size_t mark, const std::string& expect) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (run.caller().find(expect, mark) != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  }
  // Sends keys and waits until what comes back after them holds expect.
  bool answer(const std::string& keys, const std::string& expect) {
    const size_t mark = run.caller().size();
    run.sendcaller(keys);
    return after(mark, expect);
  }
  // Through "More" to the end of the list, and on to the prompt.
  void toprompt() {
    ASSERT_TRUE(run.waitcaller("More [Y/n], [c]ont : ")) << run.caller();
    ASSERT_TRUE(answer("c", "End of List  ")) << run.caller();
    ASSERT_TRUE(answer("\r", FULLPROMPT)) << run.caller();
  }
};

TEST(CallerBytes, EveryLineFeedComesAfterACarriageReturn) {
  Door door(fourareas(), "crlf");
  door.run.start();
  door.toprompt();
  ASSERT_TRUE(door.answer("5\r", "Bad command format")) << door.run.caller();
  ASSERT_TRUE(door.answer("1-2@0\r", "--> 0     Sysop")) << door.run.caller();
  ASSERT_TRUE(door.answer("?\r", "End of List  ")) << door.run.caller();
  ASSERT_TRUE(door.answer("\r", FULLPROMPT)) << door.run.caller();
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  EXPECT_TRUE(door.run.callerclosed());

  const std::string bytes = door.run.caller();
  size_t feeds = 0;
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    ++feeds;
    EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a bare LF at byte " << at << " of\n" << bytes;
  }
  // Eight list lines, the host's text twice, the Enter of four command
  // lines, the error's three and two report lines.
  EXPECT_EQ(feeds, 19u) << bytes;
  EXPECT_NE(bytes.find("General" + std::string(24, ' ') + "\r\n\r2     Total: "), std::string::npos);
  EXPECT_NE(bytes.find("5\r\n\r\nBad command format\r\n\r\n\r" + PROMPT), std::string::npos);
}

// Ctrl-Space at the sysop's terminal sends the byte 0, the PC's NUL key:
// with '#' after it, it once read as Alt-H and hung the caller up, and with
// Ctrl-P after it as Alt-Q.
TEST(CallerBytes, TheSysopsNulKeyIsNoHotKey) {
  Door door(fourareas(), "nulkey");
  door.run.sysopTerminal = true;
  door.run.start();
  door.toprompt();
  const size_t mark = door.run.caller().size();
  door.run.sendsysop(std::string("\0#", 2));
  // The '#' is typed for the caller, as any key of the sysop's that is no
  // hot key.
  ASSERT_TRUE(door.after(mark, "#")) << door.run.caller().substr(mark);
  // Then the sysop's Backspace, which takes the '#' back: once it has
  // come, the two keys before it have been acted on.
  door.run.sendsysop(std::string("\0\x10\x7f", 3));
  ASSERT_TRUE(door.after(mark, "#\b \b")) << door.run.caller().substr(mark);
  EXPECT_EQ(door.run.wait(0), -1) << "the door ended";
  EXPECT_FALSE(door.run.callerclosed(0)) << "the caller was hung up";
  EXPECT_EQ(door.run.caller().substr(mark), "#\b \b");
  // The caller leaves.
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.out();
}

// What the caller types in the chat, as its terminal sends it.
struct Typed {
  const char* what;
  const char* charset;  // KELDRAN_CHARSET, "" unset
  std::string keys;
  std::string echoed;   // the caller's pane as the caller gets it back
};

TEST(CallerBytes, TheCallerTypesAccentedLettersInTheChat) {
  const Typed cases[] = {
      // é, then a euro sign code page 437 lacks, half a character cut off
      // by an x, and a stray continuation byte: only é and x are typed.
      {"UTF-8", "utf8", "\xc3\xa9\xe2\x82\xac\xc3x\xa9", "\xc3\xa9x"},
      {"code page 437", "", "\x82\xa4x", "\x82\xa4x"},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.what);
    Door door(fourareas(), "chatutf8");
    door.run.sysopTerminal = true;
    door.run.env["KELDRAN_CHARSET"] = c.charset;
    door.run.start();
    door.toprompt();
    // The prompts take what they took: neither form of é is echoed.
    const size_t atprompt = door.run.caller().size();
    // A digit after it is the sign that it has been taken; then it is
    // taken back.
    ASSERT_TRUE(door.answer(c.keys.substr(0, 2) + "1", "1")) << door.run.caller().substr(atprompt);
    EXPECT_EQ(door.run.caller().substr(atprompt), "1");
    ASSERT_TRUE(door.answer("\b", "\b \b"));

    door.run.sendsysop(ESC + "c");
    ASSERT_TRUE(door.run.waitcaller(go(6, 10) + go(6, 10) + std::string(69, ' ') + go(6, 3))) << door.run.caller();
    const size_t mark = door.run.caller().size();
    const std::string pane = ESC + "[1;32m" + go(6, 12) + c.echoed;
    ASSERT_TRUE(door.answer(c.keys, pane)) << door.run.caller().substr(mark);
    door.run.drain(200);
    EXPECT_EQ(door.run.caller().substr(mark), pane);
    // The sysop's screen shows é in the caller's pane.
    EXPECT_TRUE(door.run.waitsysop("\xc3\xa9")) << door.run.sysop();
    door.run.sendsysop(ESC);
    door.run.drain(300);
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(), 0) << door.run.out();
  }
}

}  // namespace
