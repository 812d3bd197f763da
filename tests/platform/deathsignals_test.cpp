// Every way the program can die puts the descriptors back first: each
// signal whose default ends a process, a real fault, a stack overflow and
// std::terminate. A child changes a pipe's flags through the registry and
// dies; the pipe's description is shared, so its flags are seen here.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/savedstate.h"
#include "platform/process.h"

namespace {

bool nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

struct Death {
  bool signaled = false;
  int sig = 0;
  int code = -1;
  bool restored = false;
};

// Forks a child that installs the handlers, records the pipe's flags, makes
// it non-blocking and then runs die.
Death inchild(const std::function<void()>& die) {
  Death d;
  int p[2];
  if (pipe(p) != 0) return d;
  pid_t pid = fork();
  if (pid == 0) {
    // No core files from the tests.
    struct rlimit none {};
    setrlimit(RLIMIT_CORE, &none);
    plat::installsignals();
    if (!plat::saveflags(plat::SO_LINE, p[0], fcntl(p[0], F_GETFL))) _exit(10);
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    die();
    _exit(11);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    d.signaled = WIFSIGNALED(status);
    d.sig = d.signaled ? WTERMSIG(status) : 0;
    d.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    d.restored = !nonblocking(p[0]);
  }
  close(p[0]);
  close(p[1]);
  return d;
}

std::vector<int> deathsignals() {
  std::vector<int> sigs = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGSTKFLT,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

TEST(DeathSignals, EachPutsEverythingBackThenTakesItsDefault) {
  for (int sig : deathsignals()) {
    SCOPED_TRACE(sig);
    const Death d = inchild([sig] { kill(getpid(), sig); });
    EXPECT_TRUE(d.signaled && d.sig == sig) << "exit " << d.code;
    EXPECT_TRUE(d.restored);
  }
}

volatile int deepest = 1 << 30;  // far deeper than any stack

int crash(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == deepest) return frame[0];
  return crash(depth + 1) + frame[0];
}

TEST(DeathSignals, RealFaultsToo) {
  struct Case {
    const char* what;
    int sig;
    std::function<void()> die;
  };
  const Case cases[] = {
      {"a page that may not be touched", SIGSEGV,
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
       }},
      {"the stack used up", SIGSEGV, [] { crash(0); }},
      {"abort", SIGABRT, [] { std::abort(); }},
      {"std::terminate", SIGABRT, [] { std::terminate(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Death d = inchild(c.die);
    EXPECT_TRUE(d.signaled && d.sig == c.sig) << "exit " << d.code << ", signal " << d.sig;
    EXPECT_TRUE(d.restored);
  }
}

TEST(DeathSignals, ASignalStartedIgnoredStaysIgnored) {
  const Death d = inchild([] {
    signal(SIGUSR1, SIG_IGN);
    plat::installsignals();
    raise(SIGUSR1);
    _exit(7);
  });
  EXPECT_FALSE(d.signaled);
  EXPECT_EQ(d.code, 7);
}

}  // namespace
