/*
 * Puts process-wide hooks in place that add console text to one shared string and throw the exit
 * code; since the destructor sets both hooks to null, Captures must not be nested.
 */
#include "support_lib/capture.h"

#include "platform/process.h"

namespace testsupport {

namespace {
std::string captured;

void catchtext(const char* text) { captured += text; }
void throwexit(int code) { throw FatalExit{code}; }
}  // namespace

Capture::Capture() {
  captured.clear();
  plat::setconouthook(catchtext);
  plat::setexithook(throwexit);
}

Capture::~Capture() {
  plat::setconouthook(nullptr);
  plat::setexithook(nullptr);
}

const std::string& Capture::text() const { return captured; }
void Capture::clear() { captured.clear(); }

}  // namespace testsupport
