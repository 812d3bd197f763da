// The FOSSIL driver on Linux: one caller's line behind the nine functions.
//
// Principles of operation:
// - One line is open at a time, for the port index init() was given. Port
//   index i is named by KELDRAN_COM<i+1>; index 0xFFFF (port number 0) never
//   reaches a line.
// - Received bytes are pulled off the descriptor into our own buffer; output
//   collects in our own buffer and leaves with non-blocking writes. The door
//   asks for the status twice per byte it sends, so the descriptor is looked
//   at (a zero-timeout poll) at most once a millisecond.
// - All bytes in and out pass through linein() and lineout(). A telnet
//   line ("telnet:" before the line's name) filters what comes in before
//   it enters the receive buffer; what goes out is put into the caller's
//   character set and escaped before it enters the transmit buffer, one
//   whole sequence at a time, and a purge keeps the rest of one half sent.
// - Carrier on a serial tty with modem lines is DCD. Everywhere else it is
//   the other side still being there; once a hang-up, end of file or a hard
//   error was seen, it stays lost.
// - No wait spins: waits for room or for a byte use poll, in slices short
//   enough to notice DCD dropping on a modem line.
// - Whatever we changed on a descriptor (termios, O_NONBLOCK, SIGHUP from a
//   controlling terminal) is put back at deinit and on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/fossil.h"
#include "platform/process.h"
#include "platform/telnet.h"

extern char** environ;

namespace plat {

namespace {

constexpr uint16_t NO_PORT = 0xFFFF;
constexpr size_t OUT_CAPACITY = 4096;
constexpr size_t IN_CAPACITY = 4096;
constexpr int64_t REFRESH_NS = 1000000;      // 1 ms between looks at the line
constexpr int WAIT_SLICE_MS = 100;           // DCD is re-read this often in a wait
constexpr int FULL_STATUS_WAIT_MS = 10;      // a full buffer's status waits this long
constexpr int64_t DEINIT_STALL_NS = 2000000000;  // give up draining after 2 s stalled

enum LineState {
  LINE_CLOSED,  // no line open
  LINE_UP,      // the line is open and usable
  LINE_LOST,    // the other side went away: carrier lost for good
  LINE_DOWN,    // our side closed by a lowered DTR, waiting to be raised
};

enum LineKind {
  LK_MODEM,   // serial tty with modem lines: carrier is DCD
  LK_TTY,     // pty or a tty without modem lines
  LK_SOCKET,  // connected socket
  LK_OTHER,   // pipe or file: standard I/O redirected
};

enum LineSource {
  SRC_DEVICE,  // a path we opened ourselves
  SRC_FD,      // fd:<k>, a descriptor the host left open
  SRC_STDIO,   // standard input and output
};

struct SavedFd {
  int fd = -1;
  bool hastermios = false;
  termios tio{};
  bool hasflags = false;
  int flags = 0;
};

// The coarse clock is read without entering the kernel on every machine;
// the line is looked at twice per byte sent, and a millisecond or four of
// resolution is all the throttle needs.
int64_t nowns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool lostcarriererror(int err) {
  return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

class Adapter : public FossilDriver {
public:
  void transmit(uint16_t port, uint8_t ch) override;
  uint16_t receive(uint16_t port) override;
  uint16_t status(uint16_t port) override;
  uint16_t init(uint16_t port) override;
  void deinit(uint16_t port) override;
  void dtr(uint16_t port, bool raise) override;
  void purgeout(uint16_t port) override;
  void purgein(uint16_t port) override;
  uint16_t peek(uint16_t port) override;
  int fd() const override { return state_ == LINE_CLOSED ? -1 : in_; }
  bool outpending() const override { return !out_buf_.empty(); }
  void flush() override;

  // Puts the descriptors back the way we found them; safe to call twice.
  void restore();

private:
  bool ours(uint16_t port) const { return state_ != LINE_CLOSED && port == port_; }
  bool openline(uint16_t port);
  bool opendevice(const char* path);
  bool usefd(int fd);
  bool usestdio();
  bool prepare(int fd, LineKind* kind);
  void rawmode(int fd);
  void closeline();
  void shutline();
  bool carrier();
  void refresh(bool force);
  void waitline(int timeout_ms);
  void takein();
  bool drainonce();
  void lose();
  ssize_t linein(uint8_t* buf, size_t n);
  ssize_t lineout(const uint8_t* buf, size_t n);

  LineState state_ = LINE_CLOSED;
  LineKind kind_ = LK_OTHER;
  LineSource source_ = SRC_DEVICE;
  uint16_t port_ = NO_PORT;
  std::string path_;
  int in_ = -1;
  int out_ = -1;
  bool dcd_ = false;
  bool insock_ = false;   // recv on the way in
  bool outsock_ = false;  // send on the way out
  bool pipeout_ = false;  // writes may raise SIGPIPE
  SavedFd saved_[2];
  int nsaved_ = 0;
  bool hupignored_ = false;
  struct sigaction oldhup_ {};
  std::deque<uint8_t> in_buf_;
  std::vector<uint8_t> out_buf_;
  int64_t lastlook_ = 0;
  TelnetFilter telnet_;
  Charset charset_ = CS_CP437;
  LineUnits units_;
  // Room one sent byte may need, and whether every byte goes out as it is:
  // both fixed while the line is open, and asked for twice a byte.
  size_t widest_ = 1;
  bool plain_ = true;
};

Adapter realdriver;
FossilDriver* current = nullptr;

void restoreline() { realdriver.restore(); }

// ---- opening and closing ---------------------------------------------------

uint16_t Adapter::init(uint16_t port) {
  if (port == NO_PORT) return 0;
  if (ours(port)) return FOSSIL_SIGNATURE;
  if (state_ != LINE_CLOSED) deinit(port_);
  return openline(port) ? FOSSIL_SIGNATURE : 0;
}

bool Adapter::openline(uint16_t port) {
  std::string name = "KELDRAN_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  std::string device = "/dev/ttyS" + std::to_string(port);
  bool telnet = value != nullptr && std::strncmp(value, TELNET_PREFIX, sizeof TELNET_PREFIX - 1) == 0;
  if (telnet) value += sizeof TELNET_PREFIX - 1;
  bool ok;
  if (value == nullptr) {
    ok = opendevice(device.c_str());
  } else if (std::strcmp(value, "stdio") == 0) {
    ok = usestdio();
  } else if (std::strncmp(value, "fd:", 3) == 0) {
    const char* digits = value + 3;
    char* end = nullptr;
    errno = 0;
    long k = std::strtol(digits, &end, 10);
    ok = *digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && k <= 0x7FFFFFFF &&
         usefd(static_cast<int>(k));
  } else {
    ok = opendevice(value);
  }
  if (!ok) {
    restore();  // a line half set up is put back as it was
    in_ = out_ = -1;
    return false;
  }
  port_ = port;
  state_ = LINE_UP;
  in_buf_.clear();
  out_buf_.clear();
  charset_ = charsetfromenv();
  units_.start(telnet, charset_);
  telnet_.start(telnet, out_buf_);
  widest_ = units_.widest();
  plain_ = !telnet && charset_ == CS_CP437;
  lastlook_ = 0;
  atcleanup(restoreline);  // for every line: a cleanup that has run is gone
  refresh(true);
  return true;
}

bool Adapter::opendevice(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  source_ = SRC_DEVICE;
  path_ = path;
  in_ = out_ = fd;
  nsaved_ = 0;
  if (!prepare(fd, &kind_)) {
    restore();
    ::close(fd);
    in_ = out_ = -1;
    return false;
  }
  return true;
}

bool Adapter::usefd(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  source_ = SRC_FD;
  in_ = out_ = fd;
  nsaved_ = 0;
  return prepare(fd, &kind_);
}

bool Adapter::usestdio() {
  int inflags = fcntl(STDIN_FILENO, F_GETFL);
  int outflags = fcntl(STDOUT_FILENO, F_GETFL);
  if (inflags < 0 || outflags < 0) return false;
  if ((inflags & O_ACCMODE) == O_WRONLY || (outflags & O_ACCMODE) == O_RDONLY) return false;
  source_ = SRC_STDIO;
  in_ = STDIN_FILENO;
  out_ = STDOUT_FILENO;
  nsaved_ = 0;
  LineKind inkind;
  if (!prepare(STDIN_FILENO, &inkind)) return false;
  struct stat a {}, b {};
  bool sameline = fstat(STDIN_FILENO, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 &&
                  a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
  if (sameline && inkind != LK_SOCKET) {
    // Usually one description behind both, already set up; the flags read
    // before any change keep the restore right either way.
    SavedFd& s = saved_[nsaved_++];
    s = SavedFd{};
    s.fd = STDOUT_FILENO;
    s.hasflags = true;
    s.flags = outflags;
    if (fcntl(STDOUT_FILENO, F_SETFL, outflags | O_NONBLOCK) != 0) return false;
    outsock_ = false;
    pipeout_ = S_ISFIFO(b.st_mode);
  } else if (!sameline) {
    LineKind outkind;
    if (!prepare(STDOUT_FILENO, &outkind)) return false;
    outsock_ = outkind == LK_SOCKET;
  }
  kind_ = inkind;
  insock_ = inkind == LK_SOCKET;
  return true;
}

// Learns what kind of line a descriptor is and makes it usable: raw mode on
// a tty, O_NONBLOCK where a per-call flag is not available.
bool Adapter::prepare(int fd, LineKind* kind) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  SavedFd& s = saved_[nsaved_++];
  s = SavedFd{};
  s.fd = fd;
  pipeout_ = S_ISFIFO(st.st_mode);
  insock_ = outsock_ = S_ISSOCK(st.st_mode);
  if (S_ISSOCK(st.st_mode)) {
    *kind = LK_SOCKET;  // recv and send take MSG_DONTWAIT, flags stay
    return true;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if (source_ != SRC_DEVICE) {
    s.hasflags = true;
    s.flags = flags;
  }
  if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (isatty(fd) == 1) {
    int bits = 0;
    *kind = ioctl(fd, TIOCMGET, &bits) == 0 ? LK_MODEM : LK_TTY;
    dcd_ = (bits & TIOCM_CAR) != 0;
    rawmode(fd);
    // A line that is our controlling terminal sends SIGHUP when it drops;
    // the drop must show as a lost carrier, not end the program.
    if (tcgetsid(fd) != -1 && !hupignored_) {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      if (sigaction(SIGHUP, &ign, &oldhup_) == 0) hupignored_ = true;
    }
  } else {
    *kind = LK_OTHER;
  }
  return true;
}

void Adapter::rawmode(int fd) {
  SavedFd& s = saved_[nsaved_ - 1];
  if (tcgetattr(fd, &s.tio) != 0) return;
  s.hastermios = true;
  termios raw = s.tio;
  // cfmakeraw without touching the speed or the modem-control flags.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8 | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

void Adapter::restore() {
  // Reverse order: when two descriptors share one description, the first
  // one saved holds the original flags.
  for (int i = nsaved_ - 1; i >= 0; --i) {
    SavedFd& s = saved_[i];
    if (s.hastermios) tcsetattr(s.fd, TCSANOW, &s.tio);
    if (s.hasflags) fcntl(s.fd, F_SETFL, s.flags);
  }
  nsaved_ = 0;
  if (hupignored_) {
    sigaction(SIGHUP, &oldhup_, nullptr);
    hupignored_ = false;
  }
}

void Adapter::closeline() {
  restore();
  if (source_ != SRC_STDIO && in_ >= 0) ::close(in_);
  in_ = out_ = -1;
}

void Adapter::deinit(uint16_t port) {
  if (!ours(port)) return;
  // Let the last words reach the caller, but never hang on a stalled line.
  int64_t progress = nowns();
  while (state_ == LINE_UP && !out_buf_.empty() && carrier()) {
    size_t before = out_buf_.size();
    waitline(WAIT_SLICE_MS);
    if (out_buf_.size() != before) progress = nowns();
    if (nowns() - progress > DEINIT_STALL_NS) break;
  }
  if (state_ != LINE_DOWN) closeline();
  state_ = LINE_CLOSED;
  port_ = NO_PORT;
  in_buf_.clear();
  out_buf_.clear();
}

// ---- DTR -------------------------------------------------------------------

// Our side of the line goes away: the caller sees the connection end.
void Adapter::shutline() {
  if (kind_ == LK_SOCKET) {
    shutdown(in_, SHUT_RDWR);
    state_ = LINE_LOST;
  } else if (source_ == SRC_STDIO) {
    restore();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      ::close(null);
    }
    state_ = LINE_DOWN;
  } else {
    closeline();
    state_ = LINE_DOWN;
  }
  in_buf_.clear();
  out_buf_.clear();
}

void Adapter::dtr(uint16_t port, bool raise) {
  if (!ours(port)) return;
  switch (state_) {
    case LINE_CLOSED:
      break;
    case LINE_UP:
    case LINE_LOST:
      if (kind_ == LK_MODEM) {
        int bit = TIOCM_DTR;
        ioctl(in_, raise ? TIOCMBIS : TIOCMBIC, &bit);
      } else if (!raise && state_ == LINE_UP) {
        shutline();
      }
      break;
    case LINE_DOWN:
      // Only a device we opened by name can be opened again; the caller we
      // hung up on stays gone, so the carrier stays lost.
      if (raise && source_ == SRC_DEVICE && opendevice(path_.c_str())) state_ = LINE_LOST;
      break;
  }
}

// ---- the line itself -------------------------------------------------------

ssize_t Adapter::linein(uint8_t* buf, size_t n) {
  if (insock_) return recv(in_, buf, n, MSG_DONTWAIT);
  return ::read(in_, buf, n);
}

ssize_t Adapter::lineout(const uint8_t* buf, size_t n) {
  if (outsock_) return send(out_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!pipeout_) return ::write(out_, buf, n);
  // A pipe whose reader is gone raises SIGPIPE: hold it back and swallow
  // it, so the drop shows as EPIPE only.
  sigset_t pipeset, old, pending;
  sigemptyset(&pipeset);
  sigaddset(&pipeset, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeset, &old);
  sigpending(&pending);
  bool waspending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t done = ::write(out_, buf, n);
  int err = errno;
  if (done < 0 && err == EPIPE && !waspending) {
    timespec zero{};
    sigtimedwait(&pipeset, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return done;
}

void Adapter::lose() {
  if (state_ == LINE_UP) state_ = LINE_LOST;
  out_buf_.clear();  // nothing of it can reach anyone now
}

bool Adapter::carrier() {
  switch (state_) {
    case LINE_UP:
      return kind_ != LK_MODEM || dcd_;
    case LINE_CLOSED:
    case LINE_LOST:
    case LINE_DOWN:
      return false;
  }
  return false;
}

// Pulls what is waiting on the descriptor into the receive buffer.
void Adapter::takein() {
  uint8_t chunk[512];
  while (state_ == LINE_UP && in_buf_.size() < IN_CAPACITY) {
    size_t room = IN_CAPACITY - in_buf_.size();
    ssize_t n = linein(chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n > 0) {
      std::vector<uint8_t> replies;
      n = static_cast<ssize_t>(telnet_.input(chunk, static_cast<size_t>(n), replies));
      in_buf_.insert(in_buf_.end(), chunk, chunk + n);
      // A client that keeps asking and never reads gets no more answers
      // than the line has room for: its requests must not grow the door.
      if (out_buf_.size() + replies.size() <= OUT_CAPACITY)
        out_buf_.insert(out_buf_.end(), replies.begin(), replies.end());
      continue;
    }
    if (n == 0 || lostcarriererror(errno)) lose();
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

// Hands the line what it takes now; false when nothing more went.
bool Adapter::drainonce() {
  bool moved = false;
  while (state_ == LINE_UP && !out_buf_.empty()) {
    ssize_t n = lineout(out_buf_.data(), out_buf_.size());
    if (n > 0) {
      units_.sent(out_buf_.data(), static_cast<size_t>(n));
      out_buf_.erase(out_buf_.begin(), out_buf_.begin() + n);
      moved = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && lostcarriererror(errno)) lose();
    break;
  }
  return moved;
}

// One look at the line, waiting up to timeout_ms for a byte to arrive or,
// while output is pending, for room to send it.
void Adapter::waitline(int timeout_ms) {
  if (state_ != LINE_UP) return;
  pollfd fds[2]{};
  int nfds = 1;
  short inevents = in_buf_.size() < IN_CAPACITY ? POLLIN : 0;
  short outevents = !out_buf_.empty() ? POLLOUT : 0;
  fds[0].fd = in_;
  fds[0].events = inevents;
  if (out_ == in_) {
    fds[0].events |= outevents;
  } else {
    fds[1].fd = out_;
    fds[1].events = outevents;
    nfds = 2;
  }
  int ready = poll(fds, nfds, timeout_ms);
  lastlook_ = nowns();
  if (kind_ == LK_MODEM) {
    int bits = 0;
    if (ioctl(in_, TIOCMGET, &bits) == 0) dcd_ = (bits & TIOCM_CAR) != 0;
  }
  if (ready <= 0) return;
  short inrev = fds[0].revents;
  short outrev = out_ == in_ ? fds[0].revents : fds[1].revents;
  if (inrev & (POLLIN | POLLHUP | POLLERR)) takein();
  if (inrev & (POLLHUP | POLLERR | POLLNVAL)) lose();
  if (outrev & POLLOUT) drainonce();
  if (outrev & (POLLHUP | POLLERR | POLLNVAL)) lose();
}

void Adapter::refresh(bool force) {
  if (!force && nowns() - lastlook_ < REFRESH_NS) return;
  waitline(0);
}

// ---- the driver functions ----------------------------------------------------

void Adapter::transmit(uint16_t port, uint8_t ch) {
  if (!ours(port)) return;
  uint8_t coded[CHARSET_SEQ_MAX], wire[CHARSET_SEQ_MAX * TELNET_ESCAPE_RATIO];
  size_t len = 1;
  if (plain_ || ch < 0x80) {
    wire[0] = ch;  // neither translated nor escaped
  } else {
    len = telnet_.escape(coded, charsetencode(charset_, ch, coded), wire);
  }
  while (state_ == LINE_UP && out_buf_.size() + len > OUT_CAPACITY) {
    if (drainonce()) continue;
    if (!carrier()) return;
    waitline(WAIT_SLICE_MS);
  }
  if (state_ != LINE_UP) return;
  if (len == 1) {
    out_buf_.push_back(wire[0]);
  } else {
    out_buf_.insert(out_buf_.end(), wire, wire + len);
  }
}

uint16_t Adapter::receive(uint16_t port) {
  if (!ours(port)) return FOSSIL_NOCHAR;
  while (in_buf_.empty()) {
    if (!carrier()) return FOSSIL_NOCHAR;
    drainonce();  // the caller answers what it has seen
    waitline(WAIT_SLICE_MS);
  }
  uint8_t ch = in_buf_.front();
  in_buf_.pop_front();
  return ch;
}

uint16_t Adapter::status(uint16_t port) {
  if (!ours(port)) return 0;
  refresh(false);
  const bool full = out_buf_.size() + widest_ > OUT_CAPACITY;
  if (full && !drainonce()) {
    // Callers ask again at once while the line is full: let that be a
    // short wait on the line instead of a spin.
    waitline(FULL_STATUS_WAIT_MS);
  }
  uint16_t word = 0;
  if (carrier()) word |= ST_CARRIER;
  if (!in_buf_.empty()) word |= ST_INPUT_READY;
  if (out_buf_.size() + widest_ <= OUT_CAPACITY) word |= ST_OUT_ROOM;
  if (out_buf_.empty()) word |= ST_OUT_EMPTY;
  return word;
}

uint16_t Adapter::peek(uint16_t port) {
  if (!ours(port)) return FOSSIL_NOCHAR;
  if (in_buf_.empty()) refresh(false);
  return in_buf_.empty() ? FOSSIL_NOCHAR : in_buf_.front();
}

void Adapter::purgeout(uint16_t port) {
  if (!ours(port)) return;
  out_buf_.resize(units_.keep(out_buf_.data(), out_buf_.size()));
  if (state_ == LINE_UP && kind_ != LK_SOCKET && kind_ != LK_OTHER) tcflush(out_, TCOFLUSH);
}

void Adapter::purgein(uint16_t port) {
  if (!ours(port)) return;
  in_buf_.clear();
  if (state_ != LINE_UP) return;
  if (kind_ == LK_MODEM || kind_ == LK_TTY) tcflush(in_, TCIFLUSH);
  // Whatever has already arrived on the descriptor was received too.
  do {
    in_buf_.clear();
    takein();
  } while (!in_buf_.empty());
  lastlook_ = nowns();
}

void Adapter::flush() {
  while (state_ == LINE_UP && !out_buf_.empty() && carrier()) {
    if (!drainonce()) waitline(WAIT_SLICE_MS);
  }
}

}  // namespace

FossilDriver& fossil() { return current ? *current : realdriver; }
void setfossil(FossilDriver* driver) { current = driver; }

bool callerOnStdio() {
  static const char prefix[] = "KELDRAN_COM";
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    const char* entry = *env;
    if (std::strncmp(entry, prefix, sizeof prefix - 1) != 0) continue;
    const char* p = entry + sizeof prefix - 1;
    if (*p < '0' || *p > '9') continue;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p++ != '=') continue;
    if (std::strncmp(p, TELNET_PREFIX, sizeof TELNET_PREFIX - 1) == 0) p += sizeof TELNET_PREFIX - 1;
    if (std::strcmp(p, "stdio") == 0) return true;
  }
  return false;
}

}  // namespace plat
