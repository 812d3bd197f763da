#include "platform/process.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/line.h"

namespace plat {

namespace {

ConoutHook conouthook = nullptr;
ExitHook exithook = nullptr;

std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}

volatile std::sig_atomic_t dying = 0;

void runcleanups() {
  auto& list = cleanups();
  // Taken off before it runs, so a cleanup that ends the program does not
  // run itself again.
  while (!list.empty()) {
    void (*cleanup)() = list.back();
    list.pop_back();
    cleanup();
  }
}

// The terminals are put back before the signal ends us, as the shell and
// the host expect to find them.
void ondeathsignal(int sig) {
  if (!dying) {
    dying = 1;
    // Only the restores, which are safe here: drawing the last screen
    // would allocate inside the handler.
    restoreall();
    runcleanups();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void conout(const char* text) {
  // A message on a screen still in raw mode would land in the middle of
  // the drawn screen; hand the terminal back first.
  if (console().drawing()) console().detach();
  if (conouthook) {
    conouthook(text);
    return;
  }
  std::FILE* stream = callerOnStdio() ? stderr : stdout;
  std::fputs(text, stream);
  std::fflush(stream);
}

void outtext(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int processid() { return static_cast<int>(::getpid()); }

void terminate(int code) {
  if (exithook) exithook(code);
  runcleanup();
  std::fflush(nullptr);
  std::exit(code);
}

void setexithook(ExitHook hook) { exithook = hook; }
void setconouthook(ConoutHook hook) { conouthook = hook; }

void atcleanup(void (*cleanup)()) {
  if (!cleanup) return;
  auto& list = cleanups();
  if (std::find(list.begin(), list.end(), cleanup) == list.end()) list.push_back(cleanup);
}

void runcleanup() {
  // The sysop sees the last screen before the terminal is handed back.
  if (console().drawing()) console().detach();
  restoreall();
  runcleanups();
}


void installsignals() {
  struct sigaction sa {};
  sa.sa_handler = ondeathsignal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGHUP);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGINT);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A caller gone from a socket shows as a lost carrier, not a death.
  std::signal(SIGPIPE, SIG_IGN);
}

void waitinput(unsigned ms) {
  console().flush();
  fossil().flush();
  pollfd fds[2];
  nfds_t n = 0;
  if (fossil().fd() >= 0) fds[n++] = pollfd{fossil().fd(), POLLIN, 0};
  if (console().keyfd() >= 0) fds[n++] = pollfd{console().keyfd(), POLLIN, 0};
  // A lone ESC held by the console becomes a key after its own short wait.
  const int held = console().keywait();
  if (held >= 0 && static_cast<unsigned>(held) < ms) ms = static_cast<unsigned>(held);
  if (n == 0) {
    clock().pause(ms);
    return;
  }
  ::poll(fds, n, static_cast<int>(std::min(ms, 0x7FFFFFFFu)));
}

}  // namespace plat
