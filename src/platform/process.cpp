#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/line/fossil.h"
#include "platform/line/line.h"
#include "platform/os/savedstate.h"

namespace plat {

namespace {

ConoutHook conouthook = nullptr;
ExitHook exithook = nullptr;

volatile std::sig_atomic_t dying = 0;

// Console messages begin with a newline and end without one; the last one
// leaves the stream in the middle of a line until the way out ends it.
volatile std::sig_atomic_t midline = 0;
volatile std::sig_atomic_t messagefd = STDOUT_FILENO;

// The line end on a way out a signal takes: one try, never waiting, as a
// handler must not.
void endlinenow() {
  if (!midline) return;
  midline = 0;
  const int fd = messagefd;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  const bool made = (flags & O_NONBLOCK) == 0;
  if (made && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  // What does not go at once is left: we are on our way out.
  [[maybe_unused]] const ssize_t wrote = ::write(fd, "\n", 1);
  if (made) fcntl(fd, F_SETFL, flags);
}

std::terminate_handler lastwords = nullptr;  // the one before ours

// Every signal whose default action ends the process, the real-time ones
// aside (their numbers are known only at run time). SIGPIPE is not here: a
// caller gone from a socket or a pipe shows as a lost carrier.
constexpr int DEATH_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO, SIGPWR,    SIGSYS,
};

// The stack a handler runs on when the program's own is used up.
constexpr size_t ALTSTACK_BYTES = 64 * 1024;
alignas(16) char altstack[ALTSTACK_BYTES];

// The terminals are put back before the signal ends us, as the shell and
// the host expect to find them.
void ondeathsignal(int sig) {
  if (!dying) {
    dying = 1;
    // Only the restores, which are safe here: drawing the last screen
    // would allocate inside the handler.
    restoreall();
    endlinenow();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// std::terminate: the same restore, then the usual last words and abort,
// whose signal finds nothing left to put back.
[[noreturn]] void onterminate() {
  restoreall();
  endlinenow();
  if (lastwords != nullptr) lastwords();
  std::abort();
}

void catchdeath(int sig) {
  struct sigaction before {};
  if (sigaction(sig, nullptr, &before) != 0) return;
  // A signal the host chose to ignore stays ignored (a door run under
  // nohup keeps running when the terminal goes).
  if (before.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = ondeathsignal;
  // No other signal cuts into the restore; this one is let through, so
  // raising it again with its default ends the program right there.
  sigfillset(&sa.sa_mask);
  sigdelset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigaction(sig, &sa, nullptr);
}

// A handler for a stack overflow cannot run on the stack that overflowed.
void usealtstack() {
  stack_t now {};
  if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0) return;
  stack_t own {};
  own.ss_sp = altstack;
  own.ss_size = sizeof altstack;
  sigaltstack(&own, nullptr);
}

int64_t nowms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Set when a message was cut: the terminal is taken as stalled, and the
// messages after it go only as far as it takes them at once, until one
// goes whole.
bool consolestalled = false;

// A sysop's ssh link that stalls must not hold the door, least of all on
// its way out. A blocking write cannot be bounded, so the descriptor is
// non-blocking while the message goes, its flags in the saved states so that a
// signal in the middle puts them back too. A descriptor that cannot be
// made so gets no message.
void boundedwrite(int fd, const char* text, size_t n) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  const bool made = (flags & O_NONBLOCK) == 0;
  if (made) {
    if (!saveflags(SO_MESSAGE, fd, flags)) return;
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      restoresaved(SO_MESSAGE);
      return;
    }
  }
  const int64_t deadline = nowms() + (consolestalled ? 0 : CONSOLE_WAIT_MS);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, text + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    const int64_t left = deadline - nowms();
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    break;  // out of time, or the terminal is gone
  }
  consolestalled = done < n;
  if (made) restoresaved(SO_MESSAGE);
}

const char* nulldevice = "/dev/null";

}  // namespace

bool fillstdio(int* error) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one to fill, as those below it
    // are open by now.
    int got;
    do got = ::open(nulldevice, O_RDWR | O_NOCTTY);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      *error = errno;
      return false;
    }
    if (got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
  return true;
}

void setnulldevice(const char* path) { nulldevice = path ? path : "/dev/null"; }

void conout(const char* text) {
  // A message on a screen still in raw mode would land in the middle of
  // the drawn screen; hand the terminal back first.
  if (console().drawing()) console().detach();
  const size_t n = std::strlen(text);
  if (n > 0) midline = text[n - 1] != '\n';
  if (conouthook) {
    conouthook(text);
    return;
  }
  messagefd = callerOnStdio() ? STDERR_FILENO : STDOUT_FILENO;
  boundedwrite(messagefd, text, n);
}

void conlinestart() { midline = 0; }

namespace {

// Whatever comes after us (the shell's prompt, the host's next line) starts
// a line of its own.
void endline() {
  if (midline) conout("\n");
}

}  // namespace

void outtext(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int processid() { return static_cast<int>(::getpid()); }

void terminate(int code) {
  endline();
  if (exithook) exithook(code);
  runcleanup();
  std::fflush(nullptr);
  std::exit(code);
}

void terminatenow(int code, const char* lastwords) {
  if (exithook) exithook(code);
  restoreall();
  if (lastwords != nullptr)
    (void)!::write(callerOnStdio() ? STDERR_FILENO : STDOUT_FILENO, lastwords, std::strlen(lastwords));
  std::_Exit(code);
}

void setexithook(ExitHook hook) { exithook = hook; }
void setconouthook(ConoutHook hook) {
  conouthook = hook;
  midline = 0;  // a stream of its own, at a line's start
}

void runcleanup() {
  // What is queued for the caller goes out before the line is put back,
  // as far as the line takes it: the wait has the stall rule's bound.
  fossil().flush();
  // The sysop sees the last screen before the terminal is handed back.
  if (console().drawing()) console().detach();
  endline();
  restoreall();
}


namespace {
bool keephandlers = false;
}  // namespace

void keepsignals(bool keep) { keephandlers = keep; }

void installsignals() {
  if (keephandlers) return;
  usealtstack();
  for (int sig : DEATH_SIGNALS) catchdeath(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catchdeath(sig);
  const std::terminate_handler before = std::set_terminate(onterminate);
  if (before != onterminate) lastwords = before;
  // A caller gone from a socket shows as a lost carrier, not a death.
  std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// The length of a wait with nothing to watch: one BIOS clock tick.
constexpr int IDLE_TICK_MS = 55;

}  // namespace

void waitevents(pollfd* fds, size_t n, int ms) {
  // A resize, a stop or a continue from here on interrupts the wait: their
  // signals are held back until the wait itself lets them through, and the
  // flush acts on one that came before. With no descriptor to watch and no
  // screen drawn (a line without one, a headless console) nothing can end
  // the rest early, so the mask is left as it is.
  const bool watching = n > 0 || console().drawing();
  sigset_t held, old{};
  if (watching) {
    sigemptyset(&held);
    for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &old);
  }
  const ConsoleGone gone = console().gone();
  console().flush();
  if (console().gone() != gone) {
    // The sysop's terminal went in the flush: that is what the wait was for.
    if (watching) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (size_t i = 0; i < n; ++i) fds[i].revents = 0;
    return;
  }
  pollfd all[WAIT_FDS_MAX + CONSOLE_WAIT_FDS];
  n = std::min(n, WAIT_FDS_MAX);
  std::copy_n(fds, n, all);
  const size_t sysop = console().waitfds(all + n);
  ms = soonerwait(ms, console().keywait());
  if (n + sysop == 0) {
    if (watching) pthread_sigmask(SIG_SETMASK, &old, nullptr);
    clock().pause(static_cast<unsigned>(soonerwait(ms, IDLE_TICK_MS)));
  } else {
    timespec limit{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    if (::ppoll(all, n + sysop, ms < 0 ? nullptr : &limit, &old) <= 0)
      for (size_t i = 0; i < n + sysop; ++i) all[i].revents = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  std::copy_n(all, n, fds);
  console().rested();
}

namespace {

// The line's waits for room sleep here, so the sysop's side wakes them too;
// the sysop's keys that woke one are taken in at once, so the next wait
// does not wake for them again.
void roomwait(pollfd* fds, size_t n, int ms) {
  waitevents(fds, n, ms);
  console().kbhit();
}

[[maybe_unused]] const bool RoomWaitSet = (setroomwait(roomwait), true);

}  // namespace

void waitinput(int ms) {
  fossil().flush();
  pollfd line{fossil().waitfd(), POLLIN | POLLRDHUP, 0};
  waitevents(&line, line.fd >= 0 ? 1 : 0, soonerwait(ms, fossil().lookdue()));
  fossil().rested();
}

}  // namespace plat
