#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {
ConoutHook conouthook = nullptr;
ExitHook exithook = nullptr;
}  // namespace
void conout(const char* text) {
  if (conouthook) conouthook(text); else std::fputs(text, stdout);
}
void terminate(int code) {
  if (exithook) exithook(code);
  std::fflush(nullptr);
  std::exit(code);
}
void setexithook(ExitHook hook) { exithook = hook; }
void setconouthook(ConoutHook hook) { conouthook = hook; }
void atcleanup(void (*)()) {}
void runcleanup() {}
void installsignals() {}
void waitinput(unsigned) {}
}  // namespace plat
