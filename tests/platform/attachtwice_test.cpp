// A console attached twice: attaching again starts afresh from the
// terminal as it was, and a second console never takes a terminal another
// one holds.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/console/console.h"
#include "support_lib/termenv.h"

namespace {

bool sameterm(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

class AttachTwice : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    close(slave);
    close(master);
  }
  bool cooked() {
    struct termios now {};
    return tcgetattr(slave, &now) == 0 && sameterm(now, before);
  }
  e2e::TermEnv env;
  int master = -1, slave = -1;
  struct termios before {};
};

TEST_F(AttachTwice, TheSameConsoleAgain) {
  plat::Console con(25);
  ASSERT_TRUE(con.attach(slave, slave));
  ASSERT_TRUE(con.attach(slave, slave));
  EXPECT_TRUE(con.drawing());
  EXPECT_FALSE(cooked());
  con.detach();
  EXPECT_FALSE(con.drawing());
  // The settings put back are the ones from before the first attach, not
  // the raw ones the first left.
  EXPECT_TRUE(cooked());
}

TEST_F(AttachTwice, ASecondConsoleWhileTheFirstHoldsIt) {
  plat::Console first(25), second(25);
  ASSERT_TRUE(first.attach(slave, slave));
  EXPECT_FALSE(second.attach(slave, slave));
  EXPECT_FALSE(second.drawing());
  EXPECT_TRUE(first.drawing());
  second.detach();  // holds nothing, so gives nothing back
  EXPECT_TRUE(first.drawing());
  EXPECT_FALSE(cooked());
  first.detach();
  EXPECT_TRUE(cooked());
  ASSERT_TRUE(second.attach(slave, slave));
  second.detach();
  EXPECT_TRUE(cooked());
}

}  // namespace
