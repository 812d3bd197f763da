// The sysop's typing in the terminal's locale, through the console attached
// to a pty: what the keys become in CP437, and the count that tells of a
// terminal whose Alt keys set the eighth bit (in UTF-8, bytes that cannot
// be UTF-8).
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace {

struct LocaleCase {
  const char* locale;
  std::string typed;
  std::vector<int> keys;
  unsigned high;
};

TEST(SysopKeys, DecodedInTheLocalesCharacterSet) {
  const LocaleCase cases[] = {
      {"C.UTF-8", "\xc3\xa9", {0x82}, 0},               // e acute
      {"C.UTF-8", "\xc3\xa8", {0x8A}, 0},               // e grave, also xterm's eight-bit Alt-h
      {"C.UTF-8", "\x1b" "c\xe2\x82\xac", {0, 0x2E}, 0},  // Alt-C, then a euro sign CP437 lacks
      {"C.UTF-8", "\xe8" "1", {'1'}, 1},                 // a Latin-1 terminal's Alt-h
      {"C.UTF-8", "\xf8", {}, 1},                        // its Alt-x, which leads nothing in UTF-8
      {"C", "\xe8", {0x8A}, 1},                         // the same Alt-h in Latin-1
      {"C", "\xe3" "a", {'a'}, 1},                      // Alt-c: a tilde, which CP437 lacks
      {"C", "\x1bh", {0, 0x23}, 0},                     // Alt-h as ESC and the letter
  };
  const char* before = std::getenv("LC_ALL");
  const std::string saved = before != nullptr ? before : "";
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + testing::PrintToString(c.typed));
    setenv("LC_ALL", c.locale, 1);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    plat::Console con(25);
    ASSERT_TRUE(con.attach(slave, slave));
    ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    struct pollfd p {slave, POLLIN, 0};
    poll(&p, 1, 1000);
    std::vector<int> keys;
    while (con.kbhit()) keys.push_back(con.getch());
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(con.highkeys(), c.high);
    con.detach();
    close(slave);
    close(master);
  }
  if (before != nullptr)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace
