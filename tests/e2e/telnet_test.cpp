// Telnet and UTF-8 callers in the real door: a socket caller that talks
// like a common telnet client, and a terminal that expects UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mkhost/hostwriter.h"
#include "support_lib/doorrun.h"
#include "support_lib/testhost.h"

namespace {

using e2e::DoorRun;
using e2e::Line;
using e2e::area;

const std::string ESC = "\x1b";
const std::string NUL(1, '\0');
const std::string IAC = "\xff";
const std::string WILL = IAC + "\xfb", WONT = IAC + "\xfc", DO = IAC + "\xfd", DONT = IAC + "\xfe";
const std::string SB = IAC + "\xfa", SE = IAC + "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string PROMPT = "Enter area-number@msg-count [? = List] : ";
const std::string ENDLIST = "End of List  Press [Enter] to continue";

// The caller's view of a telnet stream: data bytes, and the commands apart.
struct Telnet {
  std::string data, commands;
};
Telnet untelnet(const std::string& line) {
  Telnet t;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != IAC[0]) {
      t.data += line[i];
    } else if (i + 1 < line.size() && line[i + 1] == IAC[0]) {
      t.data += IAC;
      ++i;
    } else {
      size_t len = i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0xFB ? 3 : 2;
      t.commands += line.substr(i, len);
      i += len - 1;
    }
  }
  return t;
}

// Three areas, ANSI on; the second name holds a 0xFF byte.
hostwriter::Host telnethost() {
  hostwriter::Host h = e2e::testhost({area("General", 10), area("Caf\xff Corner", 4), area("Empty", -1)}, 0x0C, 1);
  h.maxMsgAreas = 48;
  h.lastRead[{1, 1}] = 3;
  return h;
}

struct Door {
  std::string dir;
  DoorRun run;
  Door(const std::string& com, const char* tag) {
    dir = e2e::tempdir(tag);
    EXPECT_TRUE(hostwriter::write(telnethost(), dir));
    run.hostdir = dir;
    run.line = Line::Socket;
    if (!com.empty()) run.env["KELDRAN_COM1"] = com;
  }
  std::vector<uint8_t> lastcomb() const { return hostwriter::readfile(dir + "/LASTCOMB.BBS"); }
  // The data the caller has received holds text (after mark, in data bytes).
  bool gets(const std::string& text, size_t mark = 0) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (untelnet(run.caller()).data.find(text, mark) != std::string::npos) return true;
      run.drain(20);
    }
    return false;
  }
};

struct Session {
  std::string received;  // every byte on the line
  std::vector<uint8_t> lastcomb;
};

// The whole session of the rescan test, with the caller's keys wrapped the
// way its kind of line carries them.
Session runsession(const std::string& com, bool telnet) {
  Door door(com, telnet ? "telnet" : "plain");
  door.run.start();
  const std::string enter = telnet ? "\r" + NUL : "\r";
  const std::string ff = telnet ? IAC + IAC : IAC;
  if (telnet) {
    // A client opening the connection and answering the door's offer.
    door.run.sendcaller(DO + ECHO_ + WILL + TTYPE + WILL + NAWS + DO + SGA + WILL + SGA + SB +
                        NAWS + NUL + "\x50" + NUL + "\x18" + SE);
  }
  EXPECT_TRUE(door.gets(ENDLIST)) << door.run.caller();
  door.run.sendcaller(enter);
  EXPECT_TRUE(door.gets(PROMPT + ESC + "[1;37;44m"));
  size_t mark = untelnet(door.run.caller()).data.size();
  // A 0xFF key and a CR LF Enter from the telnet side on the way.
  door.run.sendcaller(ff + "2@0" + (telnet ? "\r\n" : "\r"));
  EXPECT_TRUE(door.gets("Corner", mark));
  EXPECT_TRUE(door.gets(PROMPT + ESC + "[1;37;44m", mark));
  mark = untelnet(door.run.caller()).data.size();
  door.run.sendcaller("1@0" + enter);
  EXPECT_TRUE(door.gets("General", mark));
  EXPECT_TRUE(door.gets(PROMPT + ESC + "[1;37;44m", mark));
  door.run.sendcaller(enter);
  EXPECT_EQ(door.run.wait(), 0) << door.run.err();
  EXPECT_TRUE(door.run.callerclosed());
  return {door.run.caller(), door.lastcomb()};
}

TEST(TelnetE2E, ATelnetClientGetsThePlainCallersSession) {
  Session plain = runsession("", false);
  Session telnet = runsession("telnet:fd:3", true);
  Telnet seen = untelnet(telnet.received);
  EXPECT_EQ(seen.data, plain.received);
  EXPECT_EQ(telnet.lastcomb, plain.lastcomb);
  // The areas changed in both: 2 and 1 now leave nothing unread.
  EXPECT_EQ(hostwriter::lastreadat(plain.lastcomb, 48, 1, 1), 11);
  EXPECT_EQ(hostwriter::lastreadat(plain.lastcomb, 48, 1, 2), 5);
  // The door's offer comes first; then one answer per refusal or change.
  EXPECT_EQ(telnet.received.rfind(WILL + ECHO_ + WILL + SGA, 0), 0u);
  EXPECT_EQ(seen.commands, WILL + ECHO_ + WILL + SGA + DONT + TTYPE + DONT + NAWS + DO + SGA);
  // The 0xFF of the area name reached the telnet caller doubled.
  EXPECT_NE(plain.received.find("Caf\xff Corner"), std::string::npos);
  EXPECT_NE(telnet.received.find("Caf\xff\xff Corner"), std::string::npos);
}

TEST(TelnetE2E, APlainLineIsNotTelnet) {
  // No prefix: IAC sequences are the caller's bytes, and nothing is offered.
  Door door("fd:3", "notelnet");
  door.run.start();
  ASSERT_TRUE(door.gets(ENDLIST));
  EXPECT_EQ(door.run.caller().find(IAC + "\xfb"), std::string::npos);
  EXPECT_NE(door.run.caller().find("Caf\xff Corner"), std::string::npos);
  EXPECT_EQ(door.run.caller().find("Caf\xff\xff"), std::string::npos);
  door.run.sendcaller("\r");
  ASSERT_TRUE(door.gets(PROMPT));
  door.run.sendcaller("\r");
  EXPECT_EQ(door.run.wait(), 0) << door.run.err();
}

TEST(TelnetE2E, TelnetOnStandardIoKeepsConsoleMessagesOffTheLine) {
  Door door("telnet:stdio", "telnetstdio");
  door.run.line = Line::Stdio;
  door.run.start();
  ASSERT_TRUE(door.gets(ENDLIST)) << door.run.caller();
  EXPECT_EQ(door.run.caller().rfind(WILL + ECHO_ + WILL + SGA, 0), 0u);
  door.run.sendcaller("\r" + NUL);
  ASSERT_TRUE(door.gets(PROMPT));
  door.run.sendcaller("\r" + NUL);
  EXPECT_EQ(door.run.wait(), 0) << door.run.err();
  EXPECT_EQ(door.run.caller().find("KELDRAN v"), std::string::npos);
  EXPECT_NE(door.run.err().find("KELDRAN v"), std::string::npos);
}

// Every byte from 0x80 up is part of one whole, valid UTF-8 sequence.
bool validutf8(const std::string& s, std::string* why) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      *why = "bad lead byte or cut sequence at " + std::to_string(i);
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        *why = "bad continuation at " + std::to_string(i + k);
        return false;
      }
    }
    if ((len == 2 && b < 0xC2) || (len == 3 && b == 0xE0 && static_cast<unsigned char>(s[i + 1]) < 0xA0)) {
      *why = "overlong form at " + std::to_string(i);
      return false;
    }
    i += len;
  }
  return true;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TelnetE2E, Utf8CallerGetsTheChatFrameAsBoxDrawing) {
  for (const char* com : {"telnet:fd:3", "fd:3"}) {
    SCOPED_TRACE(com);
    Door door(com, "utf8chat");
    door.run.env["KELDRAN_CHARSET"] = "utf8";
    door.run.sysopTerminal = true;
    door.run.start();
    ASSERT_TRUE(door.gets(ENDLIST)) << door.run.caller();
    door.run.sendcaller("\r");
    ASSERT_TRUE(door.gets(PROMPT + ESC + "[1;37;44m"));
    size_t mark = untelnet(door.run.caller()).data.size();
    door.run.sendsysop(ESC + "c");
    // Default frame: rows 2 to 20, columns 5 to 75; the panes painted last.
    ASSERT_TRUE(door.gets("\u2554Sysop[ESC to exit]", mark)) << door.run.caller().substr(mark);
    ASSERT_TRUE(door.gets(ESC + "[3;6H" + std::string(69, ' '), mark));
    door.run.drain(200);
    std::string chat = untelnet(door.run.caller()).data.substr(mark);
    std::string why;
    EXPECT_TRUE(validutf8(chat, &why)) << why;
    EXPECT_NE(chat.find("\u255aUser"), std::string::npos);
    EXPECT_NE(chat.find("\u2560[CTRL-R:Redraw]"), std::string::npos);
    EXPECT_GE(count(chat, "\u2557"), 1u);
    EXPECT_GE(count(chat, "\u255d"), 1u);
    EXPECT_GE(count(chat, "\u2563"), 1u);
    EXPECT_GE(count(chat, "\u2551"), 2u * 17u);  // both sides of every inner row
    EXPECT_GE(count(chat, "\u2550"), 50u);
    // The sysop still sees the frame on the console.
    EXPECT_TRUE(door.run.waitsysop("\u2554"));
    door.run.sendsysop(ESC);
    door.run.drain(300);
    door.run.sendcaller("\r");
    EXPECT_EQ(door.run.wait(), 0) << door.run.err();
  }
}

}  // namespace
