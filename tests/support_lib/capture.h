// Unit-test support: catches the console messages and turns the program's
// way out into an exception, so a fatal path can be checked in-process.
#pragma once

#include <string>

namespace testsupport {

struct FatalExit {
  int code;
};

// While alive: every console message (conout, and so gerrout) is appended
// to text() instead of being written, and terminate() throws FatalExit.
class Capture {
public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& text() const;
  void clear();
};

}  // namespace testsupport
