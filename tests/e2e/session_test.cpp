// The session as the caller sees it: the real door on a host written by the
// sample-host writer, the caller on a pty driven from here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using hostwriter::Area;
using hostwriter::Host;

constexpr uint8_t PAUSE = 0x04;
constexpr uint8_t ANSI = 0x08;

const std::string ESC = "\x1b";
const std::string RESCAN_TEXT = "Enter area-number@msg-count [? = List] : ";
const std::string CHANGE_TEXT = "Change to another mail area [?=list] : ";

std::string spaces(size_t n) { return std::string(n, ' '); }

Area area(const std::string& name, int messages, uint16_t security = 0) {
  Area a;
  a.name = name;
  a.messages = messages;
  a.security = security;
  return a;
}

// Areas 1 and 3 open to the caller, 2 closed by its security.
Host smallhost(uint8_t attributes) {
  Host h;
  h.maxMsgAreas = 48;
  h.portNumber = 1;
  h.userRecord = 1;
  h.security = 100;
  h.attributes = attributes;
  h.screenLength = 24;
  h.areas = {area("General", 10), area("Closed", 5, 500), area("Empty", -1)};
  h.lastRead[{1, 1}] = 3;
  return h;
}

struct Door {
  std::string dir;
  DoorRun run;
  explicit Door(const Host& host, std::vector<std::string> args = {}, const char* tag = "session") {
    dir = e2e::tempdir(tag);
    EXPECT_TRUE(hostwriter::write(host, dir));
    run.hostdir = dir;
    run.line = Line::Pty;
    run.port = 1;
    run.args = std::move(args);
  }
  std::vector<uint8_t> lastcomb() const { return hostwriter::readfile(dir + "/LASTCOMB.BBS"); }
  // Sends keys and waits until the door's answer to them holds expect.
  void type(const std::string& keys, const std::string& expect, int timeoutMs = 5000) {
    size_t mark = run.caller().size();
    run.sendcaller(keys);
    ASSERT_TRUE(waitafter(mark, expect, timeoutMs))
        << "after " << keys << " no " << expect << " in\n" << run.caller().substr(mark);
  }
  bool waitafter(size_t mark, const std::string& expect, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (run.caller().find(expect, mark) != std::string::npos) return true;
      run.drain(20);
    }
    return run.caller().find(expect, mark) != std::string::npos;
  }
  void finish() {
    EXPECT_EQ(run.wait(), 0) << run.out() << run.err();
    EXPECT_TRUE(run.callerclosed());
  }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A message header file of n records.
void sizedheader(const std::string& path, int n) {
  std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(n) * 186, '\0');
}

struct Transcript {
  const char* what;
  uint8_t attributes;
  std::string bytes;  // everything the caller receives
};

TEST(SessionE2E, WholeSessionBytes) {
  const std::string pad24 = spaces(24), pad26 = spaces(26);
  const std::string ansiprompt = "\r" + ESC + "[K" + ESC + "[40m" + RESCAN_TEXT + ESC + "[1;37;44m" +
                                 spaces(25) + "\r" + ESC + "[1;37;40m" + RESCAN_TEXT + ESC +
                                 "[1;37;44m";
  const std::string plainprompt = "\r" + RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT;
  const Transcript cases[] = {
      {"ANSI on", PAUSE | ANSI,
       "\r" + ESC + "[1;33m1     " + ESC + "[0;37mTotal: " + ESC + "[1;33m10    " + ESC +
           "[0;37mUnRead: " + ESC + "[1;33m8     " + ESC + "[1;32;40mGeneral" + pad24 + "\r\n" +
           "\r" + ESC + "[1;33m3     " + ESC + "[0;37mTotal: " + ESC + "[1;33m0     " + ESC +
           "[0;37mUnRead: " + ESC + "[1;33m1     " + ESC + "[1;32mEmpty" + pad26 + "\r\n" + ESC +
           "[1;36;41m\rEnd of List  Press [Enter] to continue" + "\r" + spaces(38) + ansiprompt +
           "1@0" + ESC + "[1;37;40m\r\n" + ESC + "[K" + ESC + "[1;33m1    " + ESC +
           "[0;37mTotal: " + ESC + "[1;33m10    " + ESC + "[0;37mUnRead: " + ESC + "[1;33m    8 " +
           ESC + "[0;37m--> " + ESC + "[1;33m0     " + ESC + "[1;32mGeneral" + pad24 + "\r\n" +
           ansiprompt + ESC + "[1;37;40m\r\n"},
      {"ANSI off", PAUSE,
       "\r1     Total: 10    UnRead: 8     General" + pad24 + "\r\n" +
           "\r3     Total: 0     UnRead: 1     Empty" + pad26 + "\r\n" +
           "\rEnd of List  Press [Enter] to continue" + "\r" + spaces(38) + plainprompt + "1@0\r\n" +
           "1    Total: 10    UnRead:     8 --> 0     General" + pad24 + "\r\n" + plainprompt + "\r\n"},
  };
  for (const Transcript& c : cases) {
    SCOPED_TRACE(c.what);
    Door door(smallhost(c.attributes));
    std::vector<uint8_t> before = door.lastcomb();
    door.run.start();
    door.type("", "End of List  Press [Enter] to continue");
    door.type("\r", RESCAN_TEXT + (c.attributes & ANSI ? ESC + "[1;37;44m" : ""));
    const std::string enterecho = c.attributes & ANSI ? ESC + "[1;37;40m\r\n" : "\r\n";
    door.run.sendcaller("1@0\r");
    ASSERT_TRUE(door.run.waitcaller(c.bytes.substr(0, c.bytes.size() - enterecho.size())))
        << door.run.caller();
    door.run.sendcaller("\r");
    door.finish();
    EXPECT_EQ(door.run.caller(), c.bytes);
    // Caller 1, area 1 now leaves no message unread: 11 is stored.
    std::vector<uint8_t> after = door.lastcomb();
    ASSERT_EQ(after.size(), before.size());
    size_t at = 1 * 3 * 34 + 2;
    before[at] = 11;
    before[at + 1] = 0;
    EXPECT_EQ(after, before);
  }
}

// 50 areas open to the caller, a screen of 24 lines.
Host fiftyareas(uint8_t attributes) {
  Host h = smallhost(attributes);
  h.maxMsgAreas = 64;
  h.areas.clear();
  for (int a = 1; a <= 50; ++a) h.areas.push_back(area("Area " + std::to_string(a), a));
  return h;
}

TEST(SessionE2E, PagingWithMore) {
  const std::string more = "\rMore [Y/n], [c]ont : ";
  Door door(fiftyareas(PAUSE));
  door.run.start();
  ASSERT_TRUE(door.run.waitcaller(more));
  door.run.drain(100);
  std::string page = door.run.caller();
  EXPECT_EQ(count(page, "Total: "), 23u);
  EXPECT_EQ(count(page, more), 1u);
  EXPECT_EQ(page.find("\r24 "), std::string::npos);

  // 'n' stops the list; '?' resumes it with the next area.
  door.type("n", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  size_t mark = door.run.caller().size();
  door.type("?\r", more + "");
  door.run.drain(100);
  std::string second = door.run.caller().substr(mark);
  EXPECT_EQ(second.rfind("?\r\n\r24    Total: ", 0), 0u) << second.substr(0, 40);
  EXPECT_EQ(count(second, "Total: "), 23u);

  // 'c' runs on to the end, and later lists never stop.
  mark = door.run.caller().size();
  door.type("c", "End of List  ");
  std::string rest = door.run.caller().substr(mark);
  EXPECT_EQ(count(rest, "Total: "), 4u);
  EXPECT_EQ(count(rest, more), 0u);
  door.type("\r", RESCAN_TEXT + spaces(25));
  mark = door.run.caller().size();
  door.type("?\r", "End of List  ");
  std::string again = door.run.caller().substr(mark);
  EXPECT_EQ(count(again, "Total: "), 50u);
  EXPECT_EQ(count(again, more), 0u);
  door.type("\r", RESCAN_TEXT + spaces(25));
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, WithoutPauseTheListNeverStops) {
  // Paging is the one bit 0x04: every other attribute bit (but ANSI) set
  // leaves the list unpaged too.
  for (const uint8_t attributes : {uint8_t{0}, uint8_t{0xFF & ~PAUSE & ~ANSI}}) {
    SCOPED_TRACE(int(attributes));
    Door door(fiftyareas(attributes));
    door.run.start();
    ASSERT_TRUE(door.run.waitcaller("End of List  "));
    EXPECT_EQ(count(door.run.caller(), "Total: "), 50u);
    EXPECT_EQ(count(door.run.caller(), "More"), 0u);
    door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
    door.run.sendcaller("\r");
    door.finish();
  }
}

TEST(SessionE2E, SDuringTheListShowsMoreAtOnce) {
  Host h = smallhost(0);
  h.maxMsgAreas = 1024;
  h.lastCombCallers = 2;
  h.areas.clear();
  for (int a = 1; a <= 1000; ++a) h.areas.push_back(area("Area " + std::to_string(a), 0));
  Door door(h);
  // A caller on a socket with a small buffer who reads nothing until the
  // 's' is sent: the door is held back long before the list's end, so the
  // key is there while the list still runs, however the processes are
  // scheduled.
  door.run.line = Line::Socket;
  door.run.callerSendBuffer = 4096;
  door.run.stallcaller(true);
  door.run.start();
  door.run.sendcaller("s");
  door.run.stallcaller(false);
  ASSERT_TRUE(door.run.waitcaller("\rMore [Y/n], [c]ont : "));
  door.run.drain(200);
  EXPECT_LT(count(door.run.caller(), "Total: "), 1000u);
  EXPECT_EQ(count(door.run.caller(), "End of List"), 0u);
  door.type("n", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, LineEditor) {
  Door door(smallhost(PAUSE));
  std::vector<uint8_t> before = door.lastcomb();
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  size_t mark = door.run.caller().size();
  // Backspace at the empty prompt does nothing and the key after it is the
  // first character; a letter is not taken, Backspace takes one back, the
  // 26th character is refused.
  door.type("\bx1@\b@0" + spaces(22) + "9\r", "General" + spaces(24) + "\r\n");
  const std::string edited = "1@\b \b@0" + spaces(22) + "\r\n" +
                             "1    Total: 10    UnRead:     8 --> 0     General" + spaces(24) + "\r\n";
  EXPECT_EQ(door.run.caller().substr(mark, edited.size()), edited);
  std::vector<uint8_t> changed = door.lastcomb();
  EXPECT_NE(changed, before);

  // A '?' anywhere lists again and applies nothing.
  door.type("12@5 ?\r", "End of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  EXPECT_EQ(door.lastcomb(), changed);
  // A line of blanks ends the session.
  door.run.sendcaller("   \r");
  door.finish();
  EXPECT_EQ(door.lastcomb(), changed);
}

// Another node makes a header file while the caller is on line, in a
// spelling other than the door's own: every command and list after that
// counts it, whatever the door knew of the directory before.
TEST(SessionE2E, HeaderFilesMadeMeanwhileInAnotherCaseAreCounted) {
  Door door(smallhost(PAUSE));
  const std::string areadir = door.dir + "/MSGBASE/AREA1/";
  door.run.start();
  door.type("", "End of List  ");
  EXPECT_NE(door.run.caller().find("\r3     Total: 0     "), std::string::npos);
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  sizedheader(areadir + "msgh003.bbs", 4);
  door.type("3@1\r", "3    Total: 4     UnRead:     5 --> 1     Empty" + spaces(26) + "\r\n\r" + RESCAN_TEXT +
                         spaces(25) + "\r" + RESCAN_TEXT);
  std::filesystem::remove(areadir + "msgh003.bbs");
  sizedheader(areadir + "Msgh003.Bbs", 2);
  door.type("?\r", "\r3     Total: 2     UnRead: -1    Empty" + spaces(26) + "\r\n\rEnd of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, CommandErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"5", "\r\nBad command format\r\n\r\n"},
      {"0@1", "\r\nBad area number specified\r\n\r\n"},
      {"65537@1", "\r\nBad area number specified\r\n\r\n"},
      {"3-1@1", "\r\nBad area range specified\r\n\r\n"},
      {"1@16001", "\r\nBad message count, must be from 0 to 16000\r\n\r\n"},
  };
  Door door(smallhost(PAUSE));
  std::vector<uint8_t> before = door.lastcomb();
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    size_t mark = door.run.caller().size();
    door.type(std::string(c.line) + "\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
    EXPECT_EQ(door.run.caller().substr(mark), std::string(c.line) + "\r\n" + c.message + "\r" +
                                                  RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  }
  door.run.sendcaller("\r");
  door.finish();
  EXPECT_EQ(door.lastcomb(), before);
}

TEST(SessionE2E, ErrorMessageInRed) {
  Door door(smallhost(PAUSE | ANSI));
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + ESC + "[1;37;44m");
  door.type("@\r", "Bad command format\r\n\r\n");
  // After the echo's bright white on black, only the foreground changes.
  EXPECT_NE(door.run.caller().find("@" + ESC + "[1;37;40m\r\n\r\n" + ESC + "[0;31mBad command format\r\n\r\n"),
            std::string::npos);
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, PromptAfterABlueBackground) {
  // A prompt colour on blue leaves blue remembered: the echo colour then
  // changes only the foreground, and typing stays on black.
  Host h = smallhost(PAUSE | ANSI);
  h.promptColour = 0x4E;
  Door door(h);
  door.run.start();
  door.type("", ESC + "[1;36;44m\rEnd of List  Press [Enter] to continue");
  door.type("\r", RESCAN_TEXT + ESC + "[1;37m");
  EXPECT_NE(door.run.caller().find("\r" + spaces(38) + "\r" + ESC + "[K" + ESC + "[40m" + RESCAN_TEXT +
                                   ESC + "[1;37;44m" + spaces(25) + "\r" + ESC + "[1;37;40m" +
                                   RESCAN_TEXT + ESC + "[1;37m"),
            std::string::npos);
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, ChangeAreaMode) {
  const std::string prompt = "\r" + CHANGE_TEXT + spaces(4) + "\r" + CHANGE_TEXT;
  Door door(smallhost(PAUSE), {"/CA"});
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", prompt);
  // Not an area, one past N, and one the caller may not use: the prompt
  // again, without a message.
  for (const char* line : {"0", "49", "2"}) {
    SCOPED_TRACE(line);
    size_t mark = door.run.caller().size();
    door.type(std::string(line) + "\r", std::string(line) + "\r\n" + prompt);
    EXPECT_EQ(door.run.caller().substr(mark), std::string(line) + "\r\n" + prompt);
  }
  // Only four characters fit; an allowed area ends the door.
  door.run.sendcaller("00035\r");
  door.finish();
  EXPECT_EQ(door.run.caller().substr(door.run.caller().size() - 6), "0003\r\n");
}

TEST(SessionE2E, CallersAltKeysDoNothing) {
  Door door(smallhost(PAUSE));
  door.run.sysopTerminal = true;
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  size_t mark = door.run.caller().size();
  // The caller's own '1' after them is the sign they have been taken.
  door.run.sendcaller(std::string("\0\x10\0\x23\0\x2e", 6) + "1");
  ASSERT_TRUE(door.waitafter(mark, "1")) << door.run.caller().substr(mark);
  EXPECT_EQ(door.run.caller().substr(mark), "1");
  EXPECT_EQ(door.run.wait(0), -1);  // still running
  // The sysop types the rest for the caller.
  door.run.sendsysop("@0\r");
  ASSERT_TRUE(door.run.waitcaller("--> 0     General"));
  ASSERT_TRUE(door.run.waitcaller("General" + spaces(24) + "\r\n\r" + RESCAN_TEXT + spaces(25) +
                                  "\r" + RESCAN_TEXT));
  // Alt-Q from the sysop's keyboard ends the door.
  door.run.sendsysop("\x1bq");
  door.finish();
  EXPECT_EQ(hostwriter::lastreadat(door.lastcomb(), 48, 1, 1), 11);
}

TEST(SessionE2E, SysopChatsAndTheSessionGoesOn) {
  Door door(smallhost(PAUSE | ANSI));
  door.run.sysopTerminal = true;
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + ESC + "[1;37;44m");
  size_t mark = door.run.caller().size();
  door.run.sendsysop("\x1b" "c");
  ASSERT_TRUE(door.waitafter(mark, ESC));  // the chat window reaches the caller
  door.run.drain(200);
  door.run.sendsysop("\x1b");
  door.run.drain(300);
  EXPECT_EQ(door.run.wait(0), -1);
  // Back at the prompt: an empty line ends the door.
  door.run.sendcaller("\r");
  door.finish();
}

TEST(SessionE2E, SysopHangsUp) {
  Door door(smallhost(PAUSE));
  door.run.line = Line::Socket;
  door.run.sysopTerminal = true;
  door.run.start();
  door.type("", "End of List  ");
  door.run.sendsysop("\x1bh");
  door.finish();
}

TEST(SessionE2E, LocalSessionHotKey) {
  Host h = smallhost(PAUSE);
  h.portNumber = 0;
  Door door(h);
  door.run.line = Line::None;
  door.run.sysopTerminal = true;
  door.run.start();
  ASSERT_TRUE(door.run.waitsysop("End of List"));
  // Only changed cells are drawn, so the prompt is waited for by time.
  door.run.sendsysop("\r");
  door.run.drain(300);
  EXPECT_EQ(door.run.wait(0), -1);
  door.run.sendsysop("\x1bq");
  EXPECT_EQ(door.run.wait(), 0);
}

}  // namespace

namespace {

// The prompt takes digits, blanks and punctuation, never a letter or DEL:
// every printable byte typed and taken back at once, so the echo names
// exactly the ones taken.
TEST(SessionE2E, ThePromptTakesEveryPunctuationMarkAndNoLetter) {
  Door door(smallhost(PAUSE));
  door.run.start();
  door.type("", "End of List  ");
  door.type("\r", RESCAN_TEXT + spaces(25) + "\r" + RESCAN_TEXT);
  const size_t mark = door.run.caller().size();
  std::string typed, echo;
  for (int c = 32; c <= 127; ++c) {
    typed += static_cast<char>(c);
    typed += '\b';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != 127) echo += std::string(1, static_cast<char>(c)) + "\b \b";
  }
  // A command after them is the sign that every one has been taken.
  door.type(typed + "1@0\r", "General" + spaces(24) + "\r\n");
  const std::string got = door.run.caller().substr(mark);
  EXPECT_EQ(got.substr(0, echo.size() + 5), echo + "1@0\r\n") << got;
  door.run.sendcaller("\r");
  door.finish();
}

}  // namespace
