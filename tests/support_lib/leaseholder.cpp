#include "support_lib/leaseholder.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace e2e {

namespace {

void report(int fd, char what) {
  while (::write(fd, &what, 1) < 0 && errno == EINTR) {
  }
}

// The holder, in the child: only system calls from here to its end.
[[noreturn]] void hold(const char* path, int type, int holdms, int out) {
  // The break is waited for, never handled: the signal stays blocked.
  sigset_t io;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  sigprocmask(SIG_BLOCK, &io, nullptr);
  // A read lease needs a read-only open, a write lease one for writing.
  const int fd = ::open(path, type == F_RDLCK ? O_RDONLY : O_RDWR);
  if (fd < 0 || ::fcntl(fd, F_SETLEASE, type) != 0) {
    const char e = static_cast<char>(errno);
    report(out, 'E');
    report(out, e);
    _exit(1);
  }
  report(out, 'L');
  const timespec wait{30, 0};
  if (sigtimedwait(&io, nullptr, &wait) != SIGIO) _exit(1);
  const timespec held{holdms / 1000, (holdms % 1000) * 1000000L};
  nanosleep(&held, nullptr);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  report(out, 'B');
  _exit(0);
}

bool readone(int fd, char* c, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0 && ::read(fd, c, 1) == 1;
}

}  // namespace

LeaseHolder::LeaseHolder(const std::string& path, int type, int holdms) {
  int fds[2];
  if (::pipe(fds) != 0) {
    why_ = std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    hold(path.c_str(), type, holdms, fds[1]);
  }
  ::close(fds[1]);
  fd_ = fds[0];
  if (pid_ < 0) {
    why_ = std::strerror(errno);
    return;
  }
  char c = 0;
  if (!readone(fd_, &c, 10000)) {
    why_ = "the holder did not answer";
  } else if (c == 'L') {
    holding_ = true;
  } else {
    char e = 0;
    why_ = readone(fd_, &e, 1000) ? std::strerror(e) : "the lease was refused";
  }
}

bool LeaseHolder::broken(int timeoutMs) {
  char c = 0;
  return holding_ && readone(fd_, &c, timeoutMs) && c == 'B';
}

LeaseHolder::~LeaseHolder() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace e2e
