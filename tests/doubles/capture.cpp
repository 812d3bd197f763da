/*
 * The hooks are plain functions with no Capture to refer to, so the caught text and its limit are
 * shared by the whole file, and each new Capture resets both.
 */
#include "doubles/capture.h"

namespace testsupport {

namespace {
std::string captured;
size_t most = std::string::npos;

void catchtext(const char* text) {
  if (captured.size() < most) captured += text;
}
void throwexit(int code) { throw FatalExit{code}; }
}  // namespace

Capture::Capture() {
  captured.clear();
  most = std::string::npos;
  guard_.conouthook(catchtext).exithook(throwexit);
}

const std::string& Capture::text() const { return captured; }
void Capture::clear() { captured.clear(); }
void Capture::limit(size_t bytes) { most = bytes; }

}  // namespace testsupport
