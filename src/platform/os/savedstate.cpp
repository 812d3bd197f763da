// The table of saved descriptor states and the one restore. See
// savedstate.h.
#include "platform/os/savedstate.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace plat {

namespace {

enum SavedWhat : uint8_t {
  SV_TERMIOS,  // tcsetattr back
  SV_FLAGS,    // the file status flags back
  SV_RESET,    // bytes to write
  SV_SIGHUP,   // SIGHUP's disposition back
};

struct Saved {
  SaveOwner owner;
  SavedWhat what;
  int fd;
  termios tio;
  int flags;
  struct sigaction action;
  char reset[RESET_MAX];
  size_t resetlen;
};

// The waits for room a reset string gets on the way out.
constexpr int RESET_WAITS = 4;
constexpr int RESET_WAIT_MS = 50;

// Entries 0 to nsaved-1 count; an entry is filled before nsaved takes it
// in, so a signal in between finds the table as it was.
Saved saved[SAVED_MAX];
volatile sig_atomic_t nsaved = 0;

Saved* slot(SaveOwner owner, SavedWhat what, int fd) {
  if (nsaved >= static_cast<sig_atomic_t>(SAVED_MAX)) return nullptr;
  Saved& s = saved[nsaved];
  s = Saved{};
  s.owner = owner;
  s.what = what;
  s.fd = fd;
  return &s;
}

void publish() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  nsaved = nsaved + 1;
}

void putback(const Saved& s) {
  switch (s.what) {
    case SV_TERMIOS:
      tcsetattr(s.fd, TCSANOW, &s.tio);
      break;
    case SV_FLAGS:
      fcntl(s.fd, F_SETFL, s.flags);
      break;
    case SV_RESET: {
      // The descriptor may be non-blocking and the terminal slow to read:
      // a few short waits for room, then what it has not taken yet is
      // dropped to make room for these bytes, which matter more.
      size_t done = 0;
      int waits = 0;
      while (done < s.resetlen) {
        ssize_t n = ::write(s.fd, s.reset + done, s.resetlen - done);
        if (n > 0) {
          done += static_cast<size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits < RESET_WAITS) {
          if (++waits == RESET_WAITS) tcflush(s.fd, TCOFLUSH);
          struct pollfd p {s.fd, POLLOUT, 0};
          poll(&p, 1, RESET_WAIT_MS);
          continue;
        }
        break;
      }
      break;
    }
    case SV_SIGHUP:
      sigaction(SIGHUP, &s.action, nullptr);
      break;
  }
}

}  // namespace

bool savetermios(SaveOwner owner, int fd, const termios& before) {
  Saved* s = slot(owner, SV_TERMIOS, fd);
  if (s == nullptr) return false;
  s->tio = before;
  publish();
  return true;
}

bool saveflags(SaveOwner owner, int fd, int before) {
  Saved* s = slot(owner, SV_FLAGS, fd);
  if (s == nullptr) return false;
  s->flags = before;
  publish();
  return true;
}

bool savereset(SaveOwner owner, int fd, const char* bytes, size_t n) {
  if (n > RESET_MAX) return false;
  Saved* s = slot(owner, SV_RESET, fd);
  if (s == nullptr) return false;
  std::memcpy(s->reset, bytes, n);
  s->resetlen = n;
  publish();
  return true;
}

bool ignoresighup(SaveOwner owner) {
  for (sig_atomic_t i = 0; i < nsaved; ++i)
    if (saved[i].what == SV_SIGHUP) return true;
  Saved* s = slot(owner, SV_SIGHUP, -1);
  if (s == nullptr) return false;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  if (sigaction(SIGHUP, &ign, &s->action) != 0) return false;
  publish();
  return true;
}

bool holdssaved(SaveOwner owner) {
  for (sig_atomic_t i = 0; i < nsaved; ++i)
    if (saved[i].owner == owner) return true;
  return false;
}

void restoresaved(SaveOwner owner) {
  // No signal may see the table while entries move.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  // Last first: when two descriptors share one description, the first one
  // saved holds the original flags.
  for (sig_atomic_t i = nsaved - 1; i >= 0; --i)
    if (saved[i].owner == owner) putback(saved[i]);
  sig_atomic_t kept = 0;
  for (sig_atomic_t i = 0; i < nsaved; ++i)
    if (saved[i].owner != owner) saved[kept++] = saved[i];
  nsaved = kept;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void restoreall() {
  const int err = errno;
  // Each entry is taken off before it is put back: a signal that comes in
  // the middle does the rest, and nothing twice.
  while (nsaved > 0) {
    const sig_atomic_t last = nsaved - 1;
    nsaved = last;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    putback(saved[last]);
  }
  errno = err;
}

}  // namespace plat
