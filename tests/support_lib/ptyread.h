// Reading what a program wrote on a pty, for the tests that play its
// terminal.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace e2e {

// Everything that arrives on fd until it stays quiet for quietms.
inline std::string readquiet(int fd, int quietms = 100) {
  std::string s;
  for (;;) {
    struct pollfd p {fd, POLLIN, 0};
    if (poll(&p, 1, quietms) <= 0 || (p.revents & POLLIN) == 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

}  // namespace e2e
