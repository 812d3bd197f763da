// What the line layer calls a line for the sysop's status line.
#include <gtest/gtest.h>

#include <string>

#include "platform/line/line.h"

namespace {

using plat::Line;

TEST(LineName, KindAndHowItWasNamed) {
  struct Case {
    plat::LineKind kind;
    plat::LineSource source;
    bool telnet;
    int fd;
    const char* path;
    const char* name;
  };
  // The name is built from up to three parts: "telnet" if set, a word for the kind, then the
  // source. A device shows its path, SRC_FD shows "fd:" and the number, and stdio shows no number.
  // LK_OTHER adds no word, so that row is just "stdio".
  const Case cases[] = {
      {plat::LK_MODEM, plat::SRC_DEVICE, false, 5, "/dev/ttyS0", "serial /dev/ttyS0"},
      {plat::LK_TTY, plat::SRC_DEVICE, false, 5, "/dev/pts/3", "tty /dev/pts/3"},
      {plat::LK_SOCKET, plat::SRC_FD, false, 3, "", "socket fd:3"},
      {plat::LK_TTY, plat::SRC_FD, false, 7, "", "tty fd:7"},
      {plat::LK_SOCKET, plat::SRC_STDIO, true, 0, "", "telnet socket stdio"},
      {plat::LK_OTHER, plat::SRC_STDIO, false, 0, "", "stdio"},
      {plat::LK_SOCKET, plat::SRC_FD, true, 3, "", "telnet socket fd:3"},
  };
  for (const Case& c : cases) {
    Line line;
    line.kind = c.kind;
    line.source = c.source;
    line.telnet = c.telnet;
    // Both directions get the same number, so these rows don't tell which one the name uses.
    line.in = line.out = c.fd;
    line.path = c.path;
    EXPECT_EQ(plat::linename(line), c.name);
  }
}

}  // namespace
