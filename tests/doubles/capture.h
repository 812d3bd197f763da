// The doubles of the console message stream and of the way out: catches the
// console messages and turns the program's end into an exception, so a
// fatal path can be checked in-process.
#pragma once

#include <cstddef>
#include <string>

#include "doubles/doubleguard.h"

namespace testsupport {

struct FatalExit {
  int code;
};

// While alive: every console message (conout, and so gerrout) is appended
// to text() instead of being written, and terminate() throws FatalExit.
class Capture {
public:
  Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& text() const;
  void clear();
  // Text past this many bytes is dropped: for a process that runs the door
  // over many inputs and may never clear it.
  void limit(size_t bytes);

private:
  DoubleGuard guard_;
};

}  // namespace testsupport
