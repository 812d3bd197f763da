// A read of the sysop's keyboard that fails: an interrupted read or one
// with nothing after all is tried again, and the keys still come; any other
// error ends the local keys for good.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/console/console.h"
#include "support_lib/termenv.h"

namespace {

// The errors the next reads give, in turn; then the real read.
std::vector<int> failures;
int failed = 0;

ssize_t failingread(int fd, void* buf, size_t n) {
  if (!failures.empty()) {
    errno = failures.front();
    failures.erase(failures.begin());
    ++failed;
    return -1;
  }
  return ::read(fd, buf, n);
}

class KeyReadErrors : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(con.attach(slave, slave));
    failed = 0;
    plat::setkeyread(failingread);
  }
  void TearDown() override {
    plat::setkeyread(nullptr);
    failures.clear();
    con.detach();
    close(slave);
    close(master);
  }
  // The keys that come within the time, up to the first `want` of them.
  std::vector<int> keys(size_t want, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::vector<int> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      if (con.kbhit())
        got.push_back(con.getch());
      else
        usleep(1000);
    }
    return got;
  }
  void type(const char* s) { ASSERT_EQ(write(master, s, strlen(s)), static_cast<ssize_t>(strlen(s))); }

  e2e::TermEnv env;
  plat::Console con{25};
  int master = -1, slave = -1;
};

TEST_F(KeyReadErrors, InterruptedOrEmptyReadsAreTriedAgain) {
  for (int error : {EINTR, EAGAIN}) {
    SCOPED_TRACE(error);
    failed = 0;
    failures = {error, error};
    type("a");
    EXPECT_EQ(keys(1), std::vector<int>{'a'});
    EXPECT_EQ(failed, 2);
    // The keyboard lives on for the keys after.
    type("b");
    EXPECT_EQ(keys(1), std::vector<int>{'b'});
    EXPECT_GE(con.keyfd(), 0);
  }
}

TEST_F(KeyReadErrors, AnyOtherErrorEndsTheLocalKeys) {
  failures = {EIO};
  type("a");
  // The failed read itself is the sign: once it has come, no key ever will.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (failed == 0 && std::chrono::steady_clock::now() < end) {
    con.kbhit();
    usleep(1000);
  }
  ASSERT_EQ(failed, 1);
  EXPECT_FALSE(con.kbhit());
  EXPECT_EQ(con.keyfd(), -1);
}

}  // namespace
