// The telnet filter on its own: bytes pushed in, data bytes and replies
// expected out.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "door/comport.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"
#include "platform/line/telnet.h"
#include "support_lib/doorrun.h"

namespace {

using plat::TelnetFilter;

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const std::string IAC = "\xff";
const std::string WILL = IAC + "\xfb", WONT = IAC + "\xfc", DO = IAC + "\xfd", DONT = IAC + "\xfe";
const std::string SB = IAC + "\xfa", SE = IAC + "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f", BINARY = std::string(1, '\0');
const std::string LINEMODE = "\x22", NEWENV = "\x27";

struct Pass {
  std::string data;
  std::string replies;
};

// A filter that has made its opening offer; the offer itself is checked
// on its own below.
struct Line {
  TelnetFilter filter;
  std::vector<uint8_t> replies;
  Line() {
    filter.start(true, replies);
    replies.clear();
  }
  Pass push(const std::string& bytes) {
    std::vector<uint8_t> buf(bytes.begin(), bytes.end());
    size_t kept = filter.input(buf.data(), buf.size(), replies);
    Pass p{std::string(buf.begin(), buf.begin() + static_cast<long>(kept)), text(replies)};
    replies.clear();
    return p;
  }
};

TEST(TelnetFilter, OpeningOffersEchoAndSuppressGoAhead) {
  TelnetFilter f;
  std::vector<uint8_t> replies;
  f.start(true, replies);
  EXPECT_EQ(text(replies), WILL + ECHO_ + WILL + SGA);
  EXPECT_EQ(f.us(plat::TO_ECHO), plat::OS_WANTYES);
}

TEST(TelnetFilter, OffPassesEveryByteBothWays) {
  TelnetFilter f;
  std::vector<uint8_t> replies;
  f.start(false, replies);
  EXPECT_TRUE(replies.empty());
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += DO + ECHO_ + "\r" + std::string(1, '\0') + IAC + IAC;
  std::vector<uint8_t> buf(all.begin(), all.end());
  EXPECT_EQ(f.input(buf.data(), buf.size(), replies), all.size());
  EXPECT_EQ(text(buf), all);
  EXPECT_TRUE(replies.empty());
  uint8_t out[2 * 3];
  const uint8_t ff[3] = {'a', 0xFF, 'b'};
  EXPECT_EQ(f.escape(ff, 3, out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "a\xff" "b");
}

TEST(TelnetFilter, IncomingBytes) {
  const std::string NUL(1, '\0');
  struct Case {
    const char* what;
    std::string in, data, replies;
  } cases[] = {
      {"plain text", "1-3@0", "1-3@0", ""},
      {"IAC IAC is one 0xFF", "a" + IAC + IAC + "b", "a\xff" "b", ""},
      {"CR NUL is one CR", "1@0\r" + NUL, "1@0\r", ""},
      {"CR LF is one CR", "\r\n", "\r", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"CR and a key", "\rx", "\rx", ""},
      {"a NUL not after CR stays", NUL + "H", NUL + "H", ""},
      {"a LF not after CR stays", "a\n", "a\n", ""},
      {"answers to our offer", DO + ECHO_ + DO + SGA, "", ""},
      {"their SGA is welcome", WILL + SGA, "", DO + SGA},
      {"window size refused", WILL + NAWS, "", DONT + NAWS},
      {"terminal type refused", WILL + TTYPE, "", DONT + TTYPE},
      {"new environ refused", WILL + NEWENV, "", DONT + NEWENV},
      {"binary refused", DO + BINARY, "", WONT + BINARY},
      {"linemode refused", DO + LINEMODE, "", WONT + LINEMODE},
      {"WONT for an option that is off", WONT + NAWS, "", ""},
      {"DONT for an option that is off", DONT + BINARY, "", ""},
      {"window size values", SB + NAWS + NUL + "\x50" + NUL + "\x18" + SE + "x", "x", ""},
      {"0xFF inside a subnegotiation", SB + NAWS + NUL + IAC + IAC + NUL + "\x18" + SE + "y", "y", ""},
      {"a subnegotiation cut short", SB + TTYPE + "\x00VT" + WILL + NAWS + "z", "z", DONT + NAWS},
      {"NOP, AYT and GA ask nothing", IAC + "\xf1" + IAC + "\xf6" + IAC + "\xf9" + "k", "k", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    Pass p = line.push(c.in);
    EXPECT_EQ(p.data, c.data);
    EXPECT_EQ(p.replies, c.replies);
    EXPECT_EQ(line.filter.state(), plat::TS_DATA);
  }
}

// What a common client sends on connect, and its first keys.
const std::string CLIENT = DO + ECHO_ + WILL + TTYPE + WILL + NAWS + DO + SGA + WILL + SGA +
                           SB + NAWS + std::string(1, '\0') + "\x50" + std::string(1, '\0') +
                           "\x18" + SE + "\r" + std::string(1, '\0') + "1@0" + IAC + IAC +
                           "\r\n" + DONT + ECHO_ + DONT + ECHO_ + WONT + SGA + "?\r";

TEST(TelnetFilter, AReadSplitAnywhereGivesTheSameResult) {
  Line whole;
  Pass all = whole.push(CLIENT);
  EXPECT_EQ(all.data, "\r1@0\xff\r?\r");
  EXPECT_EQ(all.replies, DONT + TTYPE + DONT + NAWS + DO + SGA + WONT + ECHO_ + DONT + SGA);
  for (size_t cut = 1; cut < CLIENT.size(); ++cut) {
    SCOPED_TRACE(cut);
    Line split;
    Pass a = split.push(CLIENT.substr(0, cut));
    Pass b = split.push(CLIENT.substr(cut));
    EXPECT_EQ(a.data + b.data, all.data);
    EXPECT_EQ(a.replies + b.replies, all.replies);
  }
  Line bytewise;
  Pass each;
  for (char ch : CLIENT) {
    Pass p = bytewise.push(std::string(1, ch));
    each.data += p.data;
    each.replies += p.replies;
  }
  EXPECT_EQ(each.data, all.data);
  EXPECT_EQ(each.replies, all.replies);
}

TEST(TelnetFilter, OnlyAChangeOfStateIsAnswered) {
  Line line;
  // Our offer accepted: nothing to say. Then the same request again.
  EXPECT_EQ(line.push(DO + ECHO_).replies, "");
  EXPECT_EQ(line.push(DO + ECHO_).replies, "");
  EXPECT_EQ(line.filter.us(plat::TO_ECHO), plat::OS_YES);
  // Switched off: one WONT, then silence for the same request.
  EXPECT_EQ(line.push(DONT + ECHO_).replies, WONT + ECHO_);
  EXPECT_EQ(line.push(DONT + ECHO_).replies, "");
  EXPECT_EQ(line.filter.us(plat::TO_ECHO), plat::OS_NO);
  // Asked again later: taken up again.
  EXPECT_EQ(line.push(DO + ECHO_).replies, WILL + ECHO_);
  // Their side: SGA on, then off.
  EXPECT_EQ(line.push(WILL + SGA).replies, DO + SGA);
  EXPECT_EQ(line.push(WILL + SGA).replies, "");
  EXPECT_EQ(line.push(WONT + SGA).replies, DONT + SGA);
  EXPECT_EQ(line.push(WONT + SGA).replies, "");
  EXPECT_EQ(line.filter.him(plat::TO_SGA), plat::OS_NO);
}

TEST(TelnetFilter, OurOfferRefusedIsNotRepeated) {
  Line line;
  EXPECT_EQ(line.push(DONT + ECHO_ + DONT + SGA).replies, "");
  EXPECT_EQ(line.filter.us(plat::TO_ECHO), plat::OS_NO);
  EXPECT_EQ(line.filter.us(plat::TO_SGA), plat::OS_NO);
}

// Two parties under the same rules, each offering what it does, talk
// until neither has anything left to say; it has to end, and they agree.
TEST(TelnetFilter, TwoFiltersNegotiateToAnEnd) {
  TelnetFilter a, b;
  std::vector<uint8_t> toa, tob;
  a.start(true, tob);
  b.start(true, toa);
  int rounds = 0;
  while ((!toa.empty() || !tob.empty()) && rounds < 10) {
    std::vector<uint8_t> ina = std::move(toa), inb = std::move(tob);
    toa.clear();
    tob.clear();
    EXPECT_EQ(a.input(ina.data(), ina.size(), tob), 0u);
    EXPECT_EQ(b.input(inb.data(), inb.size(), toa), 0u);
    ++rounds;
  }
  EXPECT_LT(rounds, 10);
  for (uint8_t option : {plat::TO_ECHO, plat::TO_SGA}) {
    SCOPED_TRACE(int(option));
    EXPECT_EQ(a.us(option), b.him(option));
    EXPECT_EQ(b.us(option), a.him(option));
  }
  EXPECT_EQ(a.us(plat::TO_SGA), plat::OS_YES);
  EXPECT_EQ(a.us(plat::TO_ECHO), plat::OS_NO);  // neither lets the other echo
}

TEST(TelnetFilter, OutgoingIacIsDoubled) {
  Line line;
  const uint8_t in[] = {0xFF, 'a', 0xFF, 0xFF, 0xC9};
  uint8_t out[sizeof in * plat::TELNET_ESCAPE_RATIO];
  size_t n = line.filter.escape(in, sizeof in, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "\xff\xff" "a\xff\xff\xff\xff\xc9");
}

TEST(LineUnits, APurgeKeepsTheRestOfAUnitHalfGone) {
  struct Case {
    const char* what;
    bool telnet;
    plat::Charset charset;
    std::string sent, buffer;
    size_t keep;
  } cases[] = {
      {"plain line", false, plat::CS_CP437, "\xe2", "\x95\x94", 0},
      {"plain line, a 0xFF", false, plat::CS_CP437, IAC, WILL + ECHO_, 0},
      {"utf8, lead byte gone", false, plat::CS_UTF8, "ab\xe2", "\x95\x94xy", 2},
      {"utf8, two of three gone", false, plat::CS_UTF8, "\xe2\x95", "\x94\xe2\x95\x90", 1},
      {"utf8, two-byte form", false, plat::CS_UTF8, "\xc3", "\x87\xc3\x87", 1},
      {"utf8, between units", false, plat::CS_UTF8, "\xe2\x95\x94", "\xe2\x95\x90", 0},
      {"utf8, buffer shorter than the rest", false, plat::CS_UTF8, "\xe2", "\x95", 1},
      {"telnet, half a doubled 0xFF", true, plat::CS_CP437, "x" + IAC, IAC + "yz", 1},
      {"telnet, a whole doubled 0xFF", true, plat::CS_CP437, IAC + IAC, IAC + IAC, 0},
      {"telnet, IAC of a reply", true, plat::CS_CP437, IAC, "\xfb\x01q", 2},
      {"telnet, option of a reply", true, plat::CS_CP437, WILL, ECHO_ + "q", 1},
      {"telnet, cp437 high bytes are single", true, plat::CS_CP437, "\xc9", "\xcd\xcd", 0},
      {"telnet and utf8", true, plat::CS_UTF8, WILL + ECHO_ + "\xe2", "\x95\x94" + IAC, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::LineUnits units;
    units.start(c.telnet, c.charset);
    std::vector<uint8_t> sent(c.sent.begin(), c.sent.end()), buffer(c.buffer.begin(), c.buffer.end());
    units.sent(sent.data(), sent.size());
    EXPECT_EQ(units.keep(buffer.data(), buffer.size()), c.keep);
  }
}

// ---- the filter and the charset on a real line, through the port layer ----

// The caller on one end of a socket pair, the door's port on the other.
class TelnetLine : public ::testing::Test {
protected:
  void SetUp() override {
    e2e::unsetlines();
    unsetenv("KELDRAN_CHARSET");
    plat::setfossil(nullptr);
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
  }
  void TearDown() override {
    comdeinit();
    for (int fd : {caller, door})
      if (fd >= 0) close(fd);
    unsetenv("KELDRAN_COM1");
    unsetenv("KELDRAN_CHARSET");
  }
  void open(const std::string& prefix, const char* charset = nullptr) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    setenv("KELDRAN_COM1", (prefix + "fd:" + std::to_string(door)).c_str(), 1);
    if (charset) setenv("KELDRAN_CHARSET", charset, 1);
    ASSERT_EQ(cominit(), 1);
  }
  // What the caller reads within a short time once the door sent it.
  std::string received() {
    return e2e::flushedbytes(caller);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Every key the door takes within a short time.
  std::string keys() {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end) {
      if (compeek() < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      got += static_cast<char>(comgetc());
    }
    return got;
  }
  int caller = -1;
  int door = -1;
};

TEST_F(TelnetLine, NegotiationNeverReachesTheDoorAsKeys) {
  open("telnet:");
  EXPECT_EQ(received(), WILL + ECHO_ + WILL + SGA);
  send(DO + ECHO_ + WILL + NAWS + DO + SGA + SB + NAWS + std::string(1, '\0') + "\x50" +
       std::string(1, '\0') + "\x18" + SE + "a" + IAC + IAC + "\r" + std::string(1, '\0') + "\r");
  send("\n" + WILL + TTYPE + "b");  // the second CR's LF comes in a read of its own
  EXPECT_EQ(keys(), "a\xff\r\rb");
  EXPECT_EQ(received(), DONT + NAWS + DONT + TTYPE);
  for (int ch : {0xFF, int('c')}) computc(static_cast<uint8_t>(ch));
  EXPECT_EQ(received(), "\xff\xff" "c");
}

TEST_F(TelnetLine, AClientThatAsksAndNeverReadsDoesNotGrowTheDoor) {
  open("telnet:");
  EXPECT_EQ(received(), WILL + ECHO_ + WILL + SGA);
  // Small buffers both ways: what the client gets asked must pass through
  // the door, and the door's answers cannot all leave.
  int small = 4096;
  for (int fd : {door, caller}) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  // Each pair turns the echo off and on again: two answers of three bytes.
  std::string toggles;
  for (int i = 0; i < 1000; ++i) toggles += DONT + ECHO_ + DO + ECHO_;
  size_t asked = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (asked < 200000 && std::chrono::steady_clock::now() < end) {
    ssize_t n = ::send(caller, toggles.data() + asked % toggles.size(),
                       toggles.size() - asked % toggles.size(), MSG_DONTWAIT);
    if (n > 0) asked += static_cast<size_t>(n);
    compeek();  // the door takes what has come
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::string answers;
  pollfd p{caller, POLLIN, 0};
  for (int i = 0; i < 1000; ++i) {
    plat::fossil().status(0);  // hands the line what the door holds
    if (poll(&p, 1, 20) != 1) break;
    char buf[4096];
    ssize_t n = read(caller, buf, sizeof buf);
    if (n <= 0) break;
    answers.append(buf, static_cast<size_t>(n));
  }
  // Unbounded, every request taken would be answered in full.
  EXPECT_GE(asked, 200000u);
  EXPECT_LT(answers.size(), 64u * 1024);
}

TEST_F(TelnetLine, WithoutThePrefixBytesPassAsTheyAre) {
  open("");
  EXPECT_EQ(received(), "");
  send(DO + ECHO_ + "\r" + std::string(1, '\0'));
  EXPECT_EQ(keys(), DO + ECHO_ + "\r" + std::string(1, '\0'));
  computc(0xFF);
  EXPECT_EQ(received(), "\xff");
}

TEST_F(TelnetLine, TheCharsetAppliesToAnyLine) {
  struct Case {
    const char* prefix;
    const char* charset;
    std::string want;  // for 0xC9 'A' 0xFF
  } cases[] = {
      {"", nullptr, "\xc9" "A\xff"},
      {"", "utf8", "\xe2\x95\x94" "A\xc2\xa0"},
      {"telnet:", "utf8", "\xe2\x95\x94" "A\xc2\xa0"},
      {"telnet:", nullptr, "\xc9" "A\xff\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + (c.charset ? c.charset : "cp437"));
    open(c.prefix, c.charset);
    received();  // the opening offer, if any
    for (int ch : {0xC9, int('A'), 0xFF}) computc(static_cast<uint8_t>(ch));
    EXPECT_EQ(received(), c.want);
    TearDown();
    caller = door = -1;
  }
}

TEST_F(TelnetLine, ACp437LinePassesEveryByteTyped) {
  open("");
  std::string all;
  for (int b = 0; b <= 0xFF; ++b) all += static_cast<char>(b);
  send(all);
  EXPECT_EQ(keys(), all);
}

// A UTF-8 caller's characters are decoded after the telnet filter: a
// command in the middle of a character leaves it whole, and a character
// split between reads carries on.
TEST_F(TelnetLine, AUtf8CallersCharactersBecomeCp437Keys) {
  for (const char* prefix : {"", "telnet:"}) {
    SCOPED_TRACE(prefix);
    open(prefix, "utf8");
    received();  // the opening offer, if any
    const std::string command = *prefix ? DO + SGA : "";
    send("\xc3" + command + "\xa9" "x\xe2\x95");
    EXPECT_EQ(keys(), "\x82x");
    send("\x94\xe2\x82\xac\r");  // the euro sign CP437 lacks
    EXPECT_EQ(keys(), "\xc9\r");
    TearDown();
    caller = door = -1;
  }
}

// The caller stops reading and the layer fills with three-byte sequences:
// room in the status means room for a whole one, so no transmit that the
// status allowed has to wait, and what the caller reads at last is whole.
TEST_F(TelnetLine, AFullLayerTakesWholeSequencesOnly) {
  open("telnet:", "utf8");
  int small = 4096;
  ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  received();
  auto fill = std::async(std::launch::async, [] {
    int sent = 0;
    while (plat::fossil().status(0) & plat::ST_OUT_ROOM) {
      plat::fossil().transmit(0, 0xCD);
      ++sent;
    }
    return sent;
  });
  const bool stuck = fill.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  if (stuck) {
    close(caller);  // the lost carrier lets the waiting transmit end
    caller = -1;
  }
  ASSERT_FALSE(stuck) << "a transmit that the status allowed had to wait";
  const size_t sent = static_cast<size_t>(fill.get());
  EXPECT_TRUE(plat::fossil().outpending());
  // Reading and draining by turns, as a caller and the door would.
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (got.size() < 3 * sent && std::chrono::steady_clock::now() < end) {
    comstatus();
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 5) != 1) continue;
    char buf[4096];
    ssize_t n = read(caller, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  ASSERT_EQ(got.size(), 3 * sent);
  for (size_t i = 0; i < got.size(); i += 3) ASSERT_EQ(got.substr(i, 3), "\xe2\x95\x90") << i;
}

TEST_F(TelnetLine, ThePrefixWorksOnAPtyToo) {
  int slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&caller, &slave, name, nullptr, nullptr), 0);
  close(slave);
  setenv("KELDRAN_COM1", (std::string("telnet:") + name).c_str(), 1);
  ASSERT_EQ(cominit(), 1);
  EXPECT_EQ(received(), WILL + ECHO_ + WILL + SGA);
  send(DO + ECHO_ + "q" + IAC + IAC + "\r" + std::string(1, '\0'));
  EXPECT_EQ(keys(), "q\xff\r");
  computc(0xFF);
  EXPECT_EQ(received(), "\xff\xff");
}

TEST(TelnetStdio, TelnetOnStandardIoIsStandardIo) {
  struct Case {
    const char* value;
    bool stdio;
  } cases[] = {
      {"telnet:stdio", true}, {"stdio", true},         {"telnet:fd:3", false},
      {"telnet:", false},     {"telnetstdio", false},  {"telnet:telnet:stdio", false},
  };
  e2e::unsetlines();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("KELDRAN_COM3", c.value, 1);
    EXPECT_EQ(plat::callerOnStdio(), c.stdio);
  }
  unsetenv("KELDRAN_COM3");
}

}  // namespace
