// The line layer: naming and opening lines and their transports. See
// line.h.
#include "platform/line/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line/telnet.h"
#include "platform/os/savedstate.h"

extern char** environ;

namespace plat {

namespace {

// ---- transports --------------------------------------------------------------

bool isterminal(LineKind kind) { return kind == LK_MODEM || kind == LK_TTY; }

// Why the open under way failed, for lineerror(); each failing step says
// it at once, before a clean-up can change errno.
std::string openfailure;
constexpr char TABLE_FULL[] = "too many descriptor settings to keep";

bool syserror() {
  openfailure = std::strerror(errno);
  return false;
}

bool refused(const char* why) {
  openfailure = why;
  return false;
}

bool opendevice(Line& line, const char* path);

// A character device: a serial tty, a pty, or something like /dev/null.
ssize_t ttyread(const Line& line, uint8_t* buf, size_t n) { return ::read(line.in, buf, n); }
ssize_t ttywrite(const Line& line, const uint8_t* buf, size_t n) { return ::write(line.out, buf, n); }
void ttypurgein(const Line& line) {
  if (isterminal(line.kind)) tcflush(line.in, TCIFLUSH);
}
void ttypurgeout(const Line& line) {
  if (isterminal(line.kind)) tcflush(line.out, TCOFLUSH);
}
LineDrop ttydrop(Line& line) {
  lineclose(line);
  return LD_CLOSED;
}
// Only a device we opened by name can be opened again: a descriptor the
// host gave us is gone once closed.
bool ttyreopen(Line& line) {
  if (line.source != SRC_DEVICE) return false;
  const std::string path = line.path;
  return opendevice(line, path.c_str());
}

// A connected socket: per-call flags, so its own flags are never touched.
ssize_t sockread(const Line& line, uint8_t* buf, size_t n) { return recv(line.in, buf, n, MSG_DONTWAIT); }
ssize_t sockwrite(const Line& line, const uint8_t* buf, size_t n) {
  return send(line.out, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
}
void nopurge(const Line&) {}
LineDrop sockdrop(Line& line) {
  shutdown(line.in, SHUT_RDWR);
  return LD_SHUT;
}
bool noreopen(Line&) { return false; }

// A pipe whose reader is gone raises SIGPIPE: hold it back and swallow
// it, so the drop shows as EPIPE only.
ssize_t pipewrite(int fd, const uint8_t* buf, size_t n) {
  sigset_t pipeset, old, pending;
  sigemptyset(&pipeset);
  sigaddset(&pipeset, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeset, &old);
  sigpending(&pending);
  bool waspending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t done = ::write(fd, buf, n);
  int err = errno;
  if (done < 0 && err == EPIPE && !waspending) {
    timespec zero{};
    sigtimedwait(&pipeset, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return done;
}

// Standard input and output: each end may be a socket, a pipe or a tty of
// its own.
ssize_t stdioread(const Line& line, uint8_t* buf, size_t n) {
  return line.insock ? sockread(line, buf, n) : ttyread(line, buf, n);
}
ssize_t stdiowrite(const Line& line, const uint8_t* buf, size_t n) {
  if (line.outsock) return sockwrite(line, buf, n);
  if (line.pipeout) return pipewrite(line.out, buf, n);
  return ttywrite(line, buf, n);
}
// A caller on a socket sees it shut; anything else gets its descriptors
// back as they were and finds /dev/null in their place on our side.
LineDrop stdiodrop(Line& line) {
  if (line.kind == LK_SOCKET) return sockdrop(line);
  restoresaved(SO_LINE);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return LD_CLOSED;
}

const LineTransport TTY_TRANSPORT{ttyread, ttywrite, ttypurgein, ttypurgeout, ttydrop, ttyreopen};
const LineTransport SOCKET_TRANSPORT{sockread, sockwrite, nopurge, nopurge, sockdrop, noreopen};
const LineTransport STDIO_TRANSPORT{stdioread, stdiowrite, ttypurgein, ttypurgeout, stdiodrop, noreopen};

// ---- opening -----------------------------------------------------------------

bool rawmode(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return true;  // nothing to change
  if (!savetermios(SO_LINE, fd, tio)) return refused(TABLE_FULL);
  const termios raw = rawsettings(tio);
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

// Learns what kind of line a descriptor is and makes it usable: raw mode on
// a tty, O_NONBLOCK where a per-call flag is not available.
bool prepare(Line& line, int fd, LineKind* kind) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return syserror();
  if (S_ISSOCK(st.st_mode)) {
    *kind = LK_SOCKET;  // recv and send take MSG_DONTWAIT, flags stay
    return true;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return syserror();
  // A device we opened ourselves is closed at the end: its flags go with it.
  if (line.source != SRC_DEVICE && !saveflags(SO_LINE, fd, flags)) return refused(TABLE_FULL);
  if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return syserror();
  if (isatty(fd) == 1) {
    int bits = 0;
    *kind = ioctl(fd, TIOCMGET, &bits) == 0 ? LK_MODEM : LK_TTY;
    line.dcd = (bits & TIOCM_CAR) != 0;
    if (!rawmode(fd)) return false;
    // A line that is our controlling terminal sends SIGHUP when it drops;
    // the drop must show as a lost carrier, not end the program.
    if (tcgetsid(fd) != -1) ignoresighup(SO_LINE);
  } else {
    *kind = LK_OTHER;
  }
  return true;
}

bool opendevice(Line& line, const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return syserror();
  struct stat st {};
  bool usable = fstat(fd, &st) == 0 || syserror();
  if (usable && !S_ISCHR(st.st_mode)) usable = refused("not a terminal or another character device");
  if (!usable) {
    ::close(fd);
    return false;
  }
  line.ops = &TTY_TRANSPORT;
  line.source = SRC_DEVICE;
  line.path = path;
  line.in = line.out = fd;
  if (!prepare(line, fd, &line.kind)) {
    restoresaved(SO_LINE);
    ::close(fd);
    line.in = line.out = -1;
    return false;
  }
  return true;
}

bool usefd(Line& line, int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return syserror();
  if ((flags & O_ACCMODE) != O_RDWR) return refused("not open for reading and writing");
  struct stat st {};
  if (fstat(fd, &st) != 0) return syserror();
  if (!(S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))) return refused("neither a terminal nor a socket");
  line.source = SRC_FD;
  line.in = line.out = fd;
  if (!prepare(line, fd, &line.kind)) return false;
  line.ops = line.kind == LK_SOCKET ? &SOCKET_TRANSPORT : &TTY_TRANSPORT;
  return true;
}

bool usestdio(Line& line) {
  int inflags = fcntl(STDIN_FILENO, F_GETFL);
  int outflags = fcntl(STDOUT_FILENO, F_GETFL);
  if (inflags < 0 || outflags < 0) return syserror();
  if ((inflags & O_ACCMODE) == O_WRONLY || (outflags & O_ACCMODE) == O_RDONLY)
    return refused("standard input cannot be read or standard output cannot be written");
  line.ops = &STDIO_TRANSPORT;
  line.source = SRC_STDIO;
  line.in = STDIN_FILENO;
  line.out = STDOUT_FILENO;
  LineKind inkind;
  if (!prepare(line, STDIN_FILENO, &inkind)) return false;
  struct stat a {}, b {};
  bool sameline = fstat(STDIN_FILENO, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 &&
                  a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
  if (sameline && inkind != LK_SOCKET) {
    // Usually one description behind both, already set up; the flags read
    // before any change keep the restore right either way.
    if (!saveflags(SO_LINE, STDOUT_FILENO, outflags)) return refused(TABLE_FULL);
    if (fcntl(STDOUT_FILENO, F_SETFL, outflags | O_NONBLOCK) != 0) return syserror();
  } else if (!sameline) {
    LineKind outkind;
    if (!prepare(line, STDOUT_FILENO, &outkind)) return false;
  }
  line.kind = inkind;
  line.insock = inkind == LK_SOCKET;
  line.outsock = S_ISSOCK(b.st_mode);
  line.pipeout = S_ISFIFO(b.st_mode);
  return true;
}

// The name after an optional "telnet:".
const char* droptelnet(const char* value, bool* telnet) {
  *telnet = std::strncmp(value, TELNET_PREFIX, sizeof TELNET_PREFIX - 1) == 0;
  return *telnet ? value + sizeof TELNET_PREFIX - 1 : value;
}

}  // namespace

// ---- lines -----------------------------------------------------------------

termios rawsettings(const termios& had) {
  termios raw = had;
  cfmakeraw(&raw);
  // cfmakeraw leaves IXOFF on: the driver would then put XOFF and XON of
  // its own among the caller's bytes. And a line whose receiver was off
  // (CREAD) would read nothing.
  raw.c_iflag &= ~IXOFF;
  raw.c_cflag |= CREAD;
  return raw;
}

bool lineopen(uint16_t port, Line& line) {
  line = Line{};
  openfailure.clear();
  std::string name = "KELDRAN_COM" + std::to_string(port + 1);
  const char* written = std::getenv(name.c_str());
  const char* value = written;
  if (value != nullptr) value = droptelnet(value, &line.telnet);
  const std::string device = "/dev/ttyS" + std::to_string(port);
  bool ok;
  if (value == nullptr) {
    ok = opendevice(line, device.c_str());
  } else if (std::strcmp(value, "stdio") == 0) {
    ok = usestdio(line);
  } else if (std::strncmp(value, "fd:", 3) == 0) {
    const char* digits = value + 3;
    char* end = nullptr;
    errno = 0;
    long k = std::strtol(digits, &end, 10);
    ok = *digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && k <= 0x7FFFFFFF
             ? usefd(line, static_cast<int>(k))
             : refused("not a descriptor number after fd:");
  } else {
    ok = opendevice(line, value);
  }
  if (!ok) {
    openfailure = (written != nullptr ? name + "=" + written : name + " is not set, so " + device) + ": " +
                openfailure;
    restoresaved(SO_LINE);  // a line half set up is put back as it was
    line.in = line.out = -1;
    return false;
  }
  return true;
}

const std::string& lineerror() { return openfailure; }

std::string linename(uint16_t port) {
  const std::string name = "KELDRAN_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "/dev/ttyS" + std::to_string(port);
}

void lineclose(Line& line) {
  restoresaved(SO_LINE);
  if (line.source != SRC_STDIO && line.in >= 0) ::close(line.in);
  line.in = line.out = -1;
}

void linelook(Line& line) {
  if (line.kind != LK_MODEM) return;
  int bits = 0;
  if (ioctl(line.in, TIOCMGET, &bits) == 0) line.dcd = (bits & TIOCM_CAR) != 0;
}

bool linedtr(Line& line, bool raise) {
  if (line.kind != LK_MODEM) return false;
  int bit = TIOCM_DTR;
  ioctl(line.in, raise ? TIOCMBIS : TIOCMBIC, &bit);
  return true;
}

bool linecarrier(const Line& line) { return line.kind != LK_MODEM || line.dcd; }

std::string linename(const Line& line) {
  std::string name = line.telnet ? "telnet " : "";
  switch (line.kind) {
    case LK_MODEM: name += "serial "; break;
    case LK_TTY: name += "tty "; break;
    case LK_SOCKET: name += "socket "; break;
    case LK_OTHER: break;
  }
  switch (line.source) {
    case SRC_DEVICE: name += line.path; break;
    case SRC_FD: name += "fd:" + std::to_string(line.in); break;
    case SRC_STDIO: name += "stdio"; break;
  }
  return name;
}

bool callerOnStdio() {
  static const char prefix[] = "KELDRAN_COM";
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    const char* entry = *env;
    if (std::strncmp(entry, prefix, sizeof prefix - 1) != 0) continue;
    const char* p = entry + sizeof prefix - 1;
    if (*p < '0' || *p > '9') continue;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p++ != '=') continue;
    bool telnet = false;
    if (std::strcmp(droptelnet(p, &telnet), "stdio") == 0) return true;
  }
  return false;
}

}  // namespace plat
