// The caller's edit keys on a real line (a socket pair driven from the test
// as the caller would): with CallerEditKeys the port hands the door the
// decoded keys, a lone ESC after its hold, and an idle wait ends when that
// hold does; without it every byte arrives as it was sent.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/comport.h"
#include "platform/line/fossil.h"
#include "platform/line/keydecoder.h"
#include "platform/process.h"
#include "support_lib/doorrun.h"

namespace {

using namespace std::chrono_literals;

class CallerKeysLine : public ::testing::Test {
protected:
  void SetUp() override {
    e2e::unsetlines();
    plat::setfossil(nullptr);
    IoState = 0;
    ComStatus = 0;
    comsetport(1);
  }
  void TearDown() override {
    comdeinit();
    plat::setcallerkeys(false);
    for (int fd : {caller, door})
      if (fd >= 0) close(fd);
    unsetenv("KELDRAN_COM1");
  }
  void open(bool editkeys) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door = sv[1];
    setenv("KELDRAN_COM1", ("fd:" + std::to_string(door)).c_str(), 1);
    plat::setcallerkeys(editkeys);
    ASSERT_EQ(cominit(), 1);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The key bytes the port hands out until want have come, or a few
  // seconds have passed.
  std::vector<int> received(size_t want) {
    std::vector<int> got;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      if (compeek() == -1) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      got.push_back(comgetc());
    }
    return got;
  }
  int caller = -1, door = -1;
};

TEST_F(CallerKeysLine, EditKeysArriveDecoded) {
  open(true);
  send("1\x7f\x1b[D\x1b[3~\x1b[A\x1bOC2");
  EXPECT_EQ(received(9), (std::vector<int>{'1', 8, 0, 0x4B, 0, 0x53, 0, 0x4D, '2'}));
}

TEST_F(CallerKeysLine, WithoutThemEveryByteArrivesAsSent) {
  open(false);
  const std::string sent = "1\x7f\x1b[D\x1b";
  send(sent);
  EXPECT_EQ(received(sent.size()), std::vector<int>(sent.begin(), sent.end()));
}

// Held until its hold is over, never sooner; and the idle wait ends when
// the hold does, with nothing more on the line to wake it.
TEST_F(CallerKeysLine, ALoneEscIsHeldThenHandedOut) {
  open(true);
  const auto sent = std::chrono::steady_clock::now();
  send("\x1b");
  for (int waits = 0; waits < 10 && compeek() == -1; ++waits) plat::waitinput(5000);
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(took, std::chrono::milliseconds(plat::ESC_HOLD_MS));
  EXPECT_LT(took, 4s);
  EXPECT_EQ(received(1), std::vector<int>{27});
}

TEST_F(CallerKeysLine, APurgeDropsAHeldSequence) {
  open(true);
  send("\x1b[");
  pollfd p{door, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  compurgein();
  send("D");
  EXPECT_EQ(received(1), std::vector<int>{'D'});
}

}  // namespace
