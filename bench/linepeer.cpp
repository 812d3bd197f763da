/*
 * Runs a scripted conversation over a Unix socket pair, one reader thread per start(). The reader
 * appends each chunk to received_ and moves through steps_ in order, storing times and offsets.
 * Those fields have no lock, so results are read only after join() has returned.
 */
#include "linepeer.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bench {

int64_t nowns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

LinePeer::LinePeer() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    std::perror("socketpair");
    std::exit(2);
  }
  door_ = sv[0];
  peer_ = sv[1];
}

LinePeer::~LinePeer() {
  if (thread_.joinable()) {
    // The door may still hold its end: our own end stops the reader.
    closedoor();
    ::shutdown(peer_, SHUT_RDWR);
    // Joined before peer_ is closed, so the reader can't call recv on a closed or reused
    // descriptor.
    thread_.join();
  }
  closedoor();
  if (peer_ >= 0) ::close(peer_);
}

void LinePeer::closedoor() {
  if (door_ >= 0) ::close(door_);
  door_ = -1;
}

void LinePeer::start(std::vector<Step> steps, size_t untilbytes) {
  steps_ = std::move(steps);
  times_.assign(steps_.size(), 0);
  at_.assign(steps_.size(), std::string::npos);
  stepsdone_ = 0;
  untilbytes_ = untilbytes;
  bytestime_ = 0;
  received_.clear();
  // Started last because run() reads the fields set above; an earlier thread must be joined first,
  // since assigning over a joinable one terminates the program.
  thread_ = std::thread(&LinePeer::run, this);
}

void LinePeer::join() {
  if (thread_.joinable()) thread_.join();
}

void LinePeer::run() {
  char buf[65536];
  size_t from = 0;  // the next step's text is looked for from here
  for (;;) {
    ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t before = received_.size();
    received_.append(buf, static_cast<size_t>(n));
    // One time per chunk: texts arriving together share it.
    const int64_t now = nowns();
    if (untilbytes_ > 0 && bytestime_ == 0 && received_.size() >= untilbytes_) bytestime_ = now;
    while (stepsdone_ < steps_.size()) {
      const Step& step = steps_[stepsdone_];
      // Only the new bytes (and a text cut by the chunk's start) are looked at.
      const size_t back = before > step.text.size() ? before - step.text.size() : 0;
      // With 100 bytes before and a 4-byte text, the search starts at 96 or at from, if later.
      size_t at = received_.find(step.text, from > back ? from : back);
      if (at == std::string::npos) break;
      times_[stepsdone_] = now;
      at_[stepsdone_] = at;
      from = at + step.text.size();
      ++stepsdone_;
      if (!step.reply.empty()) (void)!::send(peer_, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
    }
  }
}

}  // namespace bench
