// The adapter's block write (19h) on a real socket: each byte of a block
// goes out exactly as a transmit of it would, a block takes only what the
// buffer has room for and never half of a byte's line form, and a text
// written through comwrite waits for room with the stall bound and the
// wait hook as every other wait for the line.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "door/comport.h"
#include "doubles/doubleguard.h"
#include "doubles/manualclock.h"
#include "platform/os/clock.h"
#include "platform/line/fossil.h"
#include "support_lib/doorrun.h"

namespace {

using namespace std::chrono_literals;

class BlockLine : public ::testing::Test {
protected:
  void SetUp() override {
    e2e::unsetlines();
    unsetenv("KELDRAN_CHARSET");
    plat::setfossil(nullptr);
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
  }
  void TearDown() override { shut(); }
  void shut() {
    plat::setlinewait(nullptr);
    if (caller >= 0) close(caller);  // a caller who is gone lets every drain end
    comdeinit();
    if (door >= 0) close(door);
    caller = door = -1;
    unsetenv("KELDRAN_COM1");
    unsetenv("KELDRAN_CHARSET");
  }
  void open(const std::string& prefix, const char* charset, bool small = false) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    if (small) {
      int bytes = 4096;
      ASSERT_EQ(setsockopt(door, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
    }
    setenv("KELDRAN_COM1", (prefix + "fd:" + std::to_string(door)).c_str(), 1);
    if (charset) setenv("KELDRAN_CHARSET", charset, 1);
    ASSERT_EQ(cominit(), 1);
    received();  // a telnet line's opening offer
  }
  // Everything the door has sent, once it is sent.
  std::string received() {
    return e2e::flushedbytes(caller);
  }
  int caller = -1;
  int door = -1;
};

TEST_F(BlockLine, EachByteOfABlockLeavesAsItsTransmitWould) {
  std::string text;
  for (int ch = 0; ch < 256; ++ch) text += static_cast<char>(ch);
  text += "\r\n\xff\xff\xc9\xcd";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  struct Case {
    const char* prefix;
    const char* charset;
  } cases[] = {{"", nullptr}, {"", "utf8"}, {"telnet:", nullptr}, {"telnet:", "utf8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + (c.charset ? c.charset : "cp437"));
    open(c.prefix, c.charset);
    for (uint8_t ch : text) plat::fossil().transmit(0, ch);
    const std::string onebyone = received();
    EXPECT_EQ(plat::fossil().transmitblock(0, bytes, text.size()), text.size());
    EXPECT_EQ(received(), onebyone);
    shut();
  }
}

// Nobody reads: the buffer fills with three-byte sequences, and a block
// stops at the first that does not fit.
TEST_F(BlockLine, ABlockTakesWhatFitsAndNoHalfSequence) {
  open("", "utf8", true);
  const std::string text(20000, '\xcd');
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t first = plat::fossil().transmitblock(0, bytes, text.size());
  ASSERT_GT(first, 0u);
  ASSERT_LT(first, text.size());
  // Without a look at the line nothing has left: no more room.
  EXPECT_EQ(plat::fossil().transmitblock(0, bytes, text.size()), 0u);
  const std::string got = received();
  ASSERT_EQ(got.size(), 3 * first);
  for (size_t i = 0; i < got.size(); i += 3) ASSERT_EQ(got.substr(i, 3), "\xe2\x95\x90") << i;
}

// A line that takes a full buffer in one write is handed twice as much
// next; one that stops taking has never more than that waiting for it.
TEST_F(BlockLine, ALineThatKeepsUpIsHandedLargerBlocks) {
  open("", nullptr);
  const std::string text(100000, 'x');
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t first = plat::fossil().transmitblock(0, bytes, text.size());
  ASSERT_GT(first, 0u);
  ASSERT_EQ(received().size(), first);
  const size_t larger = plat::fossil().transmitblock(0, bytes, text.size());
  EXPECT_EQ(larger, 2 * first);
  EXPECT_EQ(received().size(), larger);
  shut();

  // Nobody reads, and the line's own buffer is small.
  open("", nullptr, true);
  size_t handed = 0;
  for (int i = 0; i < 20; ++i) {
    handed += plat::fossil().transmitblock(0, bytes, text.size());
    comstatus();
  }
  size_t online = 0;
  char buf[4096];
  for (ssize_t n; (n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;) online += static_cast<size_t>(n);
  ASSERT_GT(online, 0u);
  EXPECT_LE(handed - online, 2 * first);
}

TEST_F(BlockLine, ALostLineTakesNothing) {
  open("", nullptr);
  close(caller);
  caller = -1;
  const uint8_t x = 'x';
  // The status is what notices.
  auto end = std::chrono::steady_clock::now() + 3s;
  while ((comstatus() & plat::ST_CARRIER) != 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(comstatus() & plat::ST_CARRIER, 0);
  EXPECT_EQ(plat::fossil().transmitblock(0, &x, 1), 0u);
}

// More than the line and the buffer hold at once: comwrite waits for room
// while the caller reads, and every byte arrives in order.
TEST_F(BlockLine, ComwriteSendsALongTextWholeToAReadingCaller) {
  open("telnet:", nullptr, true);
  std::string text;
  for (int i = 0; i < 100000; ++i) text += static_cast<char>(i % 251 + 1);  // 0xFF among them
  std::string want;
  for (char ch : text) {
    want += ch;
    if (ch == '\xff') want += ch;
  }
  std::string got;
  std::thread reader([&] {
    pollfd p{caller, POLLIN, 0};
    while (got.size() < want.size() && poll(&p, 1, 3000) == 1) {
      char buf[4096];
      ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  comwrite(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  plat::fossil().flush();
  reader.join();
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// What the test's hook does; the hook is a plain function.
std::function<bool()> hookact;
bool hook() { return hookact(); }

// A caller who never reads: comwrite's wait for room ends by the wait
// hook giving the line up, or by the stall bound.
TEST_F(BlockLine, ComwriteOnAStalledLineEndsAsEveryWaitForTheLine) {
  testsupport::ManualClock clock;
  clock.sleepms = 5;
  testsupport::DoubleGuard guard;
  guard.clock(clock);
  struct Case {
    const char* name;
    std::function<bool(int call)> act;
  } cases[] = {
      {"the hook gives up", [](int call) { return call == 3; }},
      // Each slice moves the clock on; a whole bound without a byte taken
      // is a lost carrier.
      {"the stall bound", [&clock](int) {
         clock.advance(static_cast<uint32_t>(plat::LINE_STALL_SECONDS * plat::TICKS_PER_SECOND / 4));
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open("", nullptr, true);
    int calls = 0;
    hookact = [&] { return c.act(++calls); };
    plat::setlinewait(hook);
    const std::string text(200000, 'x');
    const bool ended =
        e2e::finishes([&] { comwrite(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }, 10s);
    if (!ended) {
      close(caller);  // lets the wait end before the test goes on
      caller = -1;
      std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(ended);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(comstatus() & plat::ST_CARRIER, 0);
    shut();
  }
}

}  // namespace
