// The sysop's keys in an eight-bit locale other than Latin-1: each byte is
// the character the locale's own table gives it. Greek (ISO 8859-7) shows
// it, since its letters lie where Latin-1 has accented ones. The machine
// needs no such locale installed: one is compiled into a directory of the
// test's own with localedef, and the test says so when it cannot be.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/sysoplocale.h"

namespace {

const char* const LOCALE = "el_GR.ISO-8859-7";

// Compiles the locale into dir; false when the machine cannot.
bool compilelocale(const std::string& dir) {
  const std::string command = "localedef -i el_GR -f ISO-8859-7 '" + dir + "/" + LOCALE + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class EightBitLocale : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = (std::filesystem::temp_directory_path() / ("keldran-locale-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    made = compilelocale(dir);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  void SetUp() override {
    if (!made) GTEST_SKIP() << "no " << LOCALE << ": localedef or the locale's sources are missing";
    for (const char* var : {"LOCPATH", "LC_ALL", "LC_CTYPE", "LANG", "TERM"}) {
      const char* v = getenv(var);
      saved.emplace_back(var, v != nullptr ? std::string(v) : std::string("\x01"));
    }
    setenv("LOCPATH", dir.c_str(), 1);
    setenv("LC_ALL", LOCALE, 1);
    unsetenv("LC_CTYPE");
    setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : saved) {
      if (value == "\x01")
        unsetenv(var.c_str());
      else
        setenv(var.c_str(), value.c_str(), 1);
    }
  }
  static inline std::string dir;
  static inline bool made = false;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(EightBitLocale, IsNoUtf8Locale) { EXPECT_FALSE(plat::localeutf8()); }

TEST_F(EightBitLocale, KeysAreTheLocalesCharactersInCodePage437) {
  const struct {
    const char* what;
    std::string typed;
    std::vector<int> keys;
  } cases[] = {
      // Greek small alpha, pi, sigma, tau: CP437's 0xE0, 0xE3, 0xE5, 0xE7
      // (in Latin-1 the same bytes are a-acute, eth, o-acute, o-circumflex).
      {"Greek letters CP437 has", "\xe1\xf0\xf3\xf4", {0xE0, 0xE3, 0xE5, 0xE7}},
      // Capital Sigma and Omega: 0xE4 and 0xEA.
      {"capitals", "\xd3\xd9", {0xE4, 0xEA}},
      {"the degree sign, the same in both sets", "\xb0", {0xF8}},
      // Capital alpha has no place in CP437: dropped whole.
      {"a letter CP437 lacks", "\xc1" "a", {'a'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    plat::Console con(25);
    ASSERT_TRUE(con.attach(slave, slave));
    ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    std::vector<int> keys;
    for (int tries = 0; tries < 5000 && keys.size() < c.keys.size(); ++tries) {
      if (con.kbhit())
        keys.push_back(con.getch());
      else
        usleep(1000);
    }
    EXPECT_EQ(keys, c.keys);
    con.detach();
    close(slave);
    close(master);
  }
}

}  // namespace
