// The end-to-end harness: the real door in a child process, its caller's
// line and its console driven from here. Every wait is bounded; every byte
// that arrives on any of the door's outputs is collected by pump().
#include "support_lib/doorrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "doubles/launch.h"
#include "platform/line/fossil.h"

namespace e2e {

namespace {

using testsupport::closefd;
using testsupport::readsome;

// The monotonic clock keeps deadlines right when the system time is changed. For example, 2 s and
// 500000000 ns give 2500.
long long nowms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads errno, so it must be called directly after the call that failed.
void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void cloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }
void nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Removes the directories when the test program ends, unless the variable asks to keep them.
// Errors go into ec, because an exception leaving a destructor would end the program.
struct TempDirs {
  std::vector<std::string> dirs;
  ~TempDirs() {
    if (std::getenv("KELDRAN_KEEP_TMP")) return;
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};
TempDirs tempdirs;

}  // namespace

// A child still running is killed and waited for, so neither a stray door nor a zombie is left
// behind.
DoorRun::~DoorRun() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  closefd(callerFd_);
  closefd(callerTty_);
  closefd(sysopMaster_);
  closefd(outFd_);
  closefd(errFd_);
}

void DoorRun::start() {
  signal(SIGPIPE, SIG_IGN);

  // The environment: ours, without anything that would steer the door, then
  // the host, the line and the test's own entries.
  std::map<std::string, std::string> vars = testsupport::doorenv();
  vars["HBX"] = hostdir;
  vars["TASK"] = "1";
  const std::string comvar = "KELDRAN_COM" + std::to_string(port);

  int childLine = -1;   // the door's end of the caller's line
  int childSysop = -1;  // the door's end of the sysop's terminal
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};

  switch (line) {
    case Line::None:
      break;
    case Line::Socket:
    case Line::Stdio: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fail("socketpair");
      callerFd_ = sv[0];
      childLine = sv[1];
      if (callerSendBuffer > 0 &&
          setsockopt(childLine, SOL_SOCKET, SO_SNDBUF, &callerSendBuffer, sizeof callerSendBuffer) != 0)
        fail("setsockopt");
      vars[comvar] = line == Line::Socket ? "fd:3" : "stdio";
      callerSeenOpen_ = true;
      break;
    }
    case Line::Pty: {
      int master = -1, slave = -1;
      char name[256] = {};
      if (openpty(&master, &slave, name, nullptr, nullptr) != 0) fail("openpty");
      termios tio{};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
      cloexec(master);
      cloexec(slave);
      callerFd_ = master;
      vars[comvar] = name;
      // The door opens the line by its name; our copy goes at once, so the
      // door's close shows on the master as a hang-up.
      closefd(slave);
      break;
    }
    case Line::PtyFd: {
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
      cloexec(master);
      cloexec(slave);
      callerFd_ = master;
      childLine = slave;
      callerTty_ = fcntl(slave, F_DUPFD_CLOEXEC, 0);
      vars[comvar] = "fd:3";
      callerSeenOpen_ = true;
      break;
    }
  }
  const bool sysopPty = sysopTerminal && line != Line::Stdio;
  if (sysopPty) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(sysopRows);
    ws.ws_col = static_cast<unsigned short>(sysopCols);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) fail("openpty");
    cloexec(master);
    cloexec(slave);
    sysopMaster_ = master;
    childSysop = slave;
    // What the drawing looks like depends on these two: fixed unless the
    // test says otherwise below.
    vars.erase("LC_ALL");
    vars.erase("LC_CTYPE");
    vars["LANG"] = "C.UTF-8";
    vars["TERM"] = "xterm-256color";
  } else if (line != Line::Stdio) {
    if (pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe");
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");

  for (const auto& [key, value] : env) {
    if (value.empty())
      vars.erase(key);
    else
      vars[key] = value;
  }

  testsupport::Launch child;
  child.exe = exe.empty() ? std::string(KELDRAN_EXE) : exe;
  child.args = args;
  child.env = std::move(vars);
  child.cwd = cwd.empty() ? hostdir : cwd;
  child.uid = uid;
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  switch (line) {
    case Line::Socket:
    case Line::PtyFd:
      child.fds.push_back({childLine, 3});
      break;
    case Line::Stdio:
      child.fds.push_back({childLine, 0});
      child.fds.push_back({childLine, 1});
      break;
    default:
      break;
  }
  if (sysopPty) {
    child.ctty = childSysop;
    child.fds.push_back({childSysop, 0});
    child.fds.push_back({childSysop, 1});
  } else if (line != Line::Stdio) {
    child.fds.push_back({devnull, 0});
    child.fds.push_back({outPipe[1], 1});
  }
  child.fds.push_back({errPipe[1], 2});
  child.closed = closedfds;
  child.addresslimit = addressLimit;
  child.ignorehangup = ignoreHangup;

  pid_ = testsupport::launch(child);
  if (pid_ < 0) fail("fork");

  closefd(devnull);
  closefd(childLine);
  closefd(childSysop);
  closefd(outPipe[1]);
  closefd(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  for (int fd : {callerFd_, sysopMaster_, outFd_, errFd_})
    if (fd >= 0) nonblock(fd);
}

// Once the child is collected this does nothing, since its number may be given to another process.
// With block false, a child still running leaves the state unchanged.
void DoorRun::reap(bool block) {
  if (pid_ <= 0 || exited_) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  exited_ = true;
  // An exit code is kept as it is and a signal becomes 128 plus its number, so SIGTERM (15) gives
  // 143.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
}

// Does one round of collecting and returns as soon as something arrives, or after ms at the
// latest. While the child runs a round waits 50 ms at most, so callers loop against their own
// deadline.
void DoorRun::pump(int ms) {
  // A pty master shows a hang-up while nobody holds its other side; it is
  // looked at without waiting, so a hang-up cannot spin the poll below.
  const bool ptyline = line == Line::Pty && callerFd_ >= 0 && !callerStalled_;
  if (ptyline) {
    pollfd p{callerFd_, POLLIN, 0};
    int r = poll(&p, 1, 0);
    bool hup = r > 0 && (p.revents & (POLLHUP | POLLERR));
    if (r > 0 && (p.revents & POLLIN) && !readsome(callerFd_, callerOut_)) hup = true;
    // No hang-up means that someone holds the other side. This flag stays set, while callerHup_ is
    // worked out anew each round, so a line that is opened again counts as open.
    if (!hup) callerSeenOpen_ = true;
    callerHup_ = hup;
  }

  std::vector<pollfd> fds;
  std::vector<int> which;
  // The tag travels beside the descriptor and later selects the buffer; closed descriptors are
  // left out.
  auto add = [&](int fd, int tag) {
    if (fd < 0) return;
    fds.push_back(pollfd{fd, POLLIN, 0});
    which.push_back(tag);
  };
  // A stalled caller or a held sysop terminal is not read, so the door's output piles up as it
  // would with a real reader that stopped.
  if (!callerHup_ && !callerStalled_) add(callerFd_, 0);
  if (!sysopHeld_) add(sysopMaster_, 1);
  add(outFd_, 2);
  add(errFd_, 3);
  int timeout = ms;
  // A line that is hung up is not in the poll set, so the short wait lets the check above notice
  // soon when it is opened.
  if (ptyline && callerHup_ && timeout > 10) timeout = 10;
  if (!exited_ && timeout > 50) timeout = 50;  // look for the child's end now and then
  // With nothing to poll, sleeping keeps the callers' loops from spinning.
  if (fds.empty()) {
    if (timeout > 0) usleep(static_cast<useconds_t>(timeout) * 1000);
  } else if (poll(fds.data(), fds.size(), timeout) > 0) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      switch (which[i]) {
        case 0:
          // The caller's descriptor stays open, unlike the other three, because a pty that hung up
          // can be opened again.
          if (!readsome(callerFd_, callerOut_)) callerHup_ = true;
          break;
        case 1:
          if (!readsome(sysopMaster_, sysopOut_)) closefd(sysopMaster_);
          break;
        case 2:
          if (!readsome(outFd_, out_)) closefd(outFd_);
          break;
        case 3:
          if (!readsome(errFd_, err_)) closefd(errFd_);
          break;
      }
    }
  }
  reap(false);
}

void DoorRun::sendcaller(const std::string& bytes) {
  if (callerFd_ < 0) return;
  // Bytes sent before the door has opened its pty would be thrown away.
  long long deadline = nowms() + 5000;
  while (line == Line::Pty && !callerSeenOpen_ && !exited_ && nowms() < deadline) pump(10);
  // The same deadline covers the wait for the door and the writing, five seconds in all.
  writeall(callerFd_, bytes, deadline);
}

// Sends everything, resuming after partial writes. On a deadline or any other error the rest is
// dropped and the caller is not told.
void DoorRun::writeall(int fd, const std::string& bytes, long long deadline) {
  size_t done = 0;
  while (done < bytes.size() && nowms() < deadline) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // Reading while the line is full avoids a deadlock: a door blocked on its own output would
      // not get round to reading ours.
      pump(10);
    } else {
      return;
    }
  }
}

// Searches everything collected since the start, so text that came earlier matches at once. The
// search comes before the deadline check, so a timeout of 0 still looks at what is there.
bool DoorRun::waitcaller(const std::string& text, int timeoutMs) {
  long long deadline = nowms() + timeoutMs;
  for (;;) {
    if (callerOut_.find(text) != std::string::npos) return true;
    long long left = deadline - nowms();
    // Once the door is gone and its side of the line is shut, nothing more comes.
    if (left <= 0 || (exited_ && (callerHup_ || callerFd_ < 0))) return false;
    pump(static_cast<int>(left));
  }
}

// Uses up the whole time given, even if the output ends sooner.
void DoorRun::drain(int ms) {
  long long deadline = nowms() + ms;
  for (long long left = ms; left > 0; left = deadline - nowms()) pump(static_cast<int>(left));
}

void DoorRun::closecaller() {
  closefd(callerFd_);
  callerHup_ = true;
}

bool DoorRun::callerclosed(int timeoutMs) {
  long long deadline = nowms() + timeoutMs;
  for (;;) {
    if (callerFd_ < 0) return true;
    // A pty also shows a hang-up before the door has opened it; that counts as closed only if the
    // line was seen open or the door has ended.
    if (callerHup_ && (callerSeenOpen_ || exited_)) return true;
    long long left = deadline - nowms();
    if (left <= 0) return false;
    pump(static_cast<int>(left));
  }
}

void DoorRun::resizesysop(int rows, int cols) {
  if (sysopMaster_ < 0) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Setting the size through the master makes the kernel signal the change to the foreground
  // processes of that terminal.
  ioctl(sysopMaster_, TIOCSWINSZ, &ws);
}

void DoorRun::closesysop() { closefd(sysopMaster_); }

void DoorRun::sendsysop(const std::string& bytes) {
  if (sysopMaster_ < 0) return;
  writeall(sysopMaster_, bytes, nowms() + 5000);
}

bool DoorRun::waitsysop(const std::string& text, int timeoutMs) {
  long long deadline = nowms() + timeoutMs;
  for (;;) {
    if (sysopOut_.find(text) != std::string::npos) return true;
    long long left = deadline - nowms();
    // The master is closed by pump once its last text has been read, so output written just before
    // the exit is still found.
    if (left <= 0 || (exited_ && sysopMaster_ < 0)) return false;
    pump(static_cast<int>(left));
  }
}

// Returns the status, or -1 when nothing was started or the time ran out; a timeout leaves the
// child running.
int DoorRun::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  long long deadline = nowms() + timeoutMs;
  while (!exited_) {
    long long left = deadline - nowms();
    if (left <= 0) return -1;
    pump(static_cast<int>(left));
  }
  // Collect the last of the output, bounded in case someone still holds a pipe.
  long long tail = nowms() + 1000;
  while ((pipesopen() || sysopMaster_ >= 0) && nowms() < tail) pump(static_cast<int>(tail - nowms()));
  // These rounds do not wait, since the caller's line may stay open after the door is gone, as it
  // does with our duplicate of a pty.
  for (int i = 0; i < 3 && callerFd_ >= 0 && !callerHup_; ++i) pump(0);
  return status_;
}

void DoorRun::kill(int sig) {
  // A collected child is left alone, because its number could belong to another process by now.
  if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

std::string DoorRun::out() const { return out_; }
std::string DoorRun::err() const { return err_; }

std::string tempdir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string safe;
  // Keeps a tag from adding path levels: "a/b c" becomes "a_b_c".
  for (char c : tag) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/keldran-" + safe + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) fail("mkdtemp");
  // Registered for removal at the end of the program.
  tempdirs.dirs.push_back(tmpl);
  return tmpl;
}

std::string copydoor(const std::string& dir) {
  const std::string exe = dir + "/keldran";
  // Throws if dir already holds a file of that name, so use a fresh directory for each copy.
  std::filesystem::copy_file(KELDRAN_EXE, exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  return exe;
}

bool endswith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The arguments are column first, but the sequence wants the row first: go(5, 2) gives ESC[2;5H.
std::string go(int col, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// Gives the settings a new terminal starts with, as a reference for sameterm. If no terminal can
// be had, the result is all zeros.
struct termios freshtermios() {
  int m = -1, s = -1;
  struct termios t {};
  if (openpty(&m, &s, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(s, &t);
    close(s);
    close(m);
  }
  return t;
}

// Compares field by field, as padding in the structure could differ; line speeds are not looked
// at.
bool sameterm(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

std::string flushedbytes(int caller) {
  plat::fossil().flush();
  std::string got;
  pollfd p{caller, POLLIN, 0};
  // Stops after 50 ms of silence. The read cannot block, because poll has just reported the
  // descriptor ready.
  while (poll(&p, 1, 50) == 1) {
    char buf[4096];
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool finishes(std::function<void()> fn, std::chrono::milliseconds limit) {
  // On a timeout the detached thread is still running, so it shares ownership of the task.
  // Whatever fn refers to must outlive that thread as well.
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
  std::future<void> done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  // An exception thrown by fn is stored in the future and also counts as finished. This future's
  // destructor does not wait, so a hanging fn cannot hold up the test.
  return done.wait_for(limit) == std::future_status::ready;
}

// Clears the line settings for ports 0 to 9 in this process; start() filters the child's
// environment separately.
void unsetlines() {
  for (int n = 0; n < 10; ++n) unsetenv(("KELDRAN_COM" + std::to_string(n)).c_str());
}

}  // namespace e2e
