#include "doorproc.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doubles/launch.h"
#include "linepeer.h"

namespace bench {

namespace {

using testsupport::closefd;
using testsupport::readsome;

void die(const char* what) {
  std::perror(what);
  std::exit(2);
}

void sendall(int fd, const std::string& bytes) {
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A full buffer on the non-blocking descriptor is waited out in steps of up to 100 ms, then
      // the remaining bytes are tried again; other errors drop the rest.
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

}  // namespace

DoorProc::~DoorProc() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    wait(1000);
  }
  closefd(callerFd_);
  closefd(sysopFd_);
  closefd(lineSlave_);
}

void DoorProc::start(const DoorLaunch& launch) {
  signal(SIGPIPE, SIG_IGN);
  testsupport::Launch child;
  child.exe = launch.exe;
  child.args = launch.args;
  child.cwd = launch.hostdir;
  // Our environment without anything that would steer the door.
  child.env = testsupport::doorenv();
  child.env["HBX"] = launch.hostdir;
  child.env["TASK"] = "1";
  int childline = -1;
  if (launch.ptyLine) {
    char name[256] = {};
    if (openpty(&callerFd_, &lineSlave_, name, nullptr, nullptr) != 0) die("openpty");
    fcntl(callerFd_, F_SETFD, FD_CLOEXEC);
    fcntl(lineSlave_, F_SETFD, FD_CLOEXEC);
    child.env["KELDRAN_COM1"] = name;
  } else {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) die("socketpair");
    callerFd_ = sv[0];
    childline = sv[1];
    if (launch.sendBuffer > 0 &&
        setsockopt(childline, SOL_SOCKET, SO_SNDBUF, &launch.sendBuffer, sizeof launch.sendBuffer) != 0)
      die("setsockopt");
    child.env["KELDRAN_COM1"] = "fd:3";
  }
  for (const auto& [key, value] : launch.env) child.env[key] = value;

  int childsysop = -1;
  if (launch.sysopTerminal) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    if (openpty(&master, &childsysop, nullptr, nullptr, &ws) != 0) die("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(childsysop, F_SETFD, FD_CLOEXEC);
    sysopFd_ = master;
  }
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (childline >= 0) child.fds.push_back({childline, 3});
  if (childsysop >= 0) {
    child.ctty = childsysop;
    child.fds.push_back({childsysop, 0});
    child.fds.push_back({childsysop, 1});
  } else {
    child.fds.push_back({devnull, 0});
    child.fds.push_back({devnull, 1});
  }
  child.fds.push_back({devnull, 2});

  start_ = nowns();
  pid_ = testsupport::launch(child);
  if (pid_ < 0) die("fork");
  closefd(devnull);
  closefd(childline);
  closefd(childsysop);
  for (int fd : {callerFd_, sysopFd_})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void DoorProc::pump(int ms) {
  pollfd fds[2];
  nfds_t n = 0;
  if (callerFd_ >= 0) fds[n++] = pollfd{callerFd_, POLLIN, 0};
  if (sysopFd_ >= 0) fds[n++] = pollfd{sysopFd_, POLLIN, 0};
  if (n == 0) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  if (poll(fds, n, ms) <= 0) return;
  // Taken as poll returns, so the time of the first line does not include copying the data.
  const int64_t now = nowns();
  for (nfds_t i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (fds[i].fd == callerFd_) {
      const size_t before = caller_.size();
      if (!readsome(callerFd_, caller_)) closefd(callerFd_);
      // Searching from before is enough: while firstline_ is 0, the earlier bytes held no line
      // end.
      if (firstline_ == 0 && caller_.find('\n', before) != std::string::npos) firstline_ = now;
    } else {
      // The sysop's screen is read only so the door never waits on it.
      if (!readsome(sysopFd_, sysop_)) closefd(sysopFd_);
      if (sysop_.size() > (1u << 20)) sysop_.clear();
    }
  }
}

void DoorProc::pumpsysop(int ms) {
  pollfd p{sysopFd_, POLLIN, 0};
  if (sysopFd_ < 0 || poll(&p, 1, ms) <= 0) {
    if (sysopFd_ < 0 && ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  if (!readsome(sysopFd_, sysop_)) closefd(sysopFd_);
  if (sysop_.size() > (1u << 20)) sysop_.clear();
}

size_t DoorProc::waitcaller(const std::string& text, size_t from, int timeoutMs) {
  const int64_t deadline = nowns() + static_cast<int64_t>(timeoutMs) * 1000000;
  for (;;) {
    // The search covers everything since from, so text split over two reads is found, and it comes
    // before the check for a closed line, so last words still count.
    size_t at = caller_.find(text, from);
    if (at != std::string::npos) return at;
    const int64_t left = (deadline - nowns()) / 1000000;
    if (left <= 0 || (callerFd_ < 0)) return std::string::npos;
    pump(static_cast<int>(left));
  }
}

void DoorProc::settle(int quietMs, int timeoutMs) {
  const int64_t deadline = nowns() + static_cast<int64_t>(timeoutMs) * 1000000;
  for (;;) {
    const size_t before = caller_.size();
    pump(quietMs);
    if (caller_.size() == before || nowns() > deadline) return;
  }
}

size_t DoorProc::readcaller(size_t n) {
  if (callerFd_ < 0 || n == 0) return 0;
  std::string chunk(n, '\0');
  const ssize_t got = ::read(callerFd_, chunk.data(), n);
  if (got <= 0) return 0;
  caller_.append(chunk.data(), static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

void DoorProc::sendcaller(const std::string& bytes) { sendall(callerFd_, bytes); }
void DoorProc::sendsysop(const std::string& bytes) { sendall(sysopFd_, bytes); }

double DoorProc::cpuseconds() const {
  clockid_t id;
  timespec ts{};
  if (pid_ <= 0 || clock_getcpuclockid(pid_, &id) != 0 || clock_gettime(id, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long DoorProc::wakeups() const {
  if (pid_ <= 0) return -1;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  long count = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1) break;
  std::fclose(f);
  return count;
}

bool DoorProc::ended(int timeoutMs, int* code, struct rusage* ru) {
  if (pid_ <= 0 || exited_) return false;
  const int64_t deadline = nowns() + static_cast<int64_t>(timeoutMs) * 1000000;
  int st = 0;
  struct rusage use {};
  for (;;) {
    // wait4 reports the use of this one child, where getrusage would add up all children reaped so
    // far.
    pid_t r = wait4(pid_, &st, WNOHANG, &use);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) return false;
    if (nowns() > deadline) return false;
    // Reading goes on during the wait, since a child blocked on a full socket would never reach
    // its end.
    pump(5);
  }
  exited_ = true;
  if (ru) *ru = use;
  if (code) *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return true;
}

int DoorProc::wait(int timeoutMs, struct rusage* ru) {
  int code = -1;
  if (ended(timeoutMs, &code, ru)) return code;
  // Reached after a timeout; the child is killed and reaped here, the result is -1 and ru stays
  // unfilled. A second call after the end also gives -1.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    exited_ = true;
  }
  return -1;
}

void DoorProc::kill(int sig) {
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

}  // namespace bench
