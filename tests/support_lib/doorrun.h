// End-to-end harness: runs the real keldran executable on a host directory,
// with the caller on a pty, a socket or standard I/O driven by the test,
// and optionally the door on a pty of its own as the sysop's terminal.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// PtyFd: a pty whose slave the door is handed as fd:3, as a tty the host
// left open; the harness keeps a copy of it (callertty) to look at after.
enum class Line { None, Pty, Socket, Stdio, PtyFd };

struct DoorRun {
  // Set before start().
  std::string hostdir;                       // becomes HBX unless env says otherwise
  std::map<std::string, std::string> env;    // extra or overriding variables; "" value unsets
  std::vector<std::string> args;             // switches
  std::string cwd;                           // working directory (default hostdir)
  std::string exe;                           // default: the built keldran
  int uid = -1;                              // >= 0: the door runs as this user and group
  Line line = Line::None;                    // caller's line, reached as KELDRAN_COM<port>
  int port = 1;                              // port number the line is bound to
  // A socket line: the door's send buffer in bytes (0: the kernel's), so a
  // caller who does not read holds the door back after that much.
  int callerSendBuffer = 0;
  // The door's stdin/stdout on a pty of sysopRows x sysopCols, as an xterm
  // (TERM=xterm-256color) in a UTF-8 locale (LANG=C.UTF-8) unless env says
  // otherwise.
  bool sysopTerminal = false;
  // Descriptors the door is started without, as a host script's >&- or
  // 2>&- leaves them.
  std::vector<int> closedfds;
  // The door's address space in bytes (ulimit -v), 0 for no limit.
  unsigned long addressLimit = 0;
  int sysopRows = 25;
  int sysopCols = 80;
  // The door is started with SIGHUP ignored, as under nohup.
  bool ignoreHangup = false;

  ~DoorRun();
  void start();
  // Caller side.
  void sendcaller(const std::string& bytes);
  // Waits until the caller's received bytes contain text (from the start),
  // up to timeoutMs; returns whether it came.
  bool waitcaller(const std::string& text, int timeoutMs = 5000);
  std::string caller() const { return callerOut_; }  // every byte received so far
  void drain(int ms = 100);                  // reads what arrives within ms
  void closecaller();
  // The caller's reader is suspended (a paused client): nothing of the line
  // is read, by any wait here, until it is resumed.
  void stallcaller(bool stalled) { callerStalled_ = stalled; }
  bool callerclosed(int timeoutMs = 3000);   // the door's side closed the line
  // Sysop side (sysopTerminal only): bytes typed, and the terminal output.
  void sendsysop(const std::string& bytes);
  bool waitsysop(const std::string& text, int timeoutMs = 5000);
  std::string sysop() const { return sysopOut_; }
  // A sysop who stops reading: while held, nothing is read from the
  // terminal, so what the door writes piles up in the pty until it is full.
  void holdsysop(bool hold) { sysopHeld_ = hold; }
  // The sysop's terminal changes size (the door gets SIGWINCH).
  void resizesysop(int rows, int cols);
  // The sysop's terminal goes away: its master is closed, and the door's
  // side is hung up.
  void closesysop();
  // The end: exit code (-1 on a timeout, 128+n for a signal).
  int wait(int timeoutMs = 10000);
  void kill(int sig);
  std::string out() const;   // standard output (when not a terminal)
  std::string err() const;   // standard error
  int pid() const { return pid_; }
  int sysopfd() const { return sysopMaster_; }
  int callertty() const { return callerTty_; }  // Line::PtyFd: the door's end

private:
  void pump(int ms);
  // Writes every byte to fd before the deadline, pumping while it is full.
  void writeall(int fd, const std::string& bytes, long long deadline);
  void reap(bool block);
  bool pipesopen() const { return outFd_ >= 0 || errFd_ >= 0; }
  int pid_ = -1;
  // The caller's line: seen open by the door (a pty master shows a hang-up
  // until the door opens its side), and closed by the door since.
  bool callerSeenOpen_ = false;
  bool callerHup_ = false;
  bool callerStalled_ = false;
  int callerFd_ = -1;
  int callerTty_ = -1;
  int sysopMaster_ = -1;
  bool sysopHeld_ = false;
  int outFd_ = -1, errFd_ = -1;
  std::string callerOut_, sysopOut_, out_, err_;
  int status_ = -1;
  bool exited_ = false;
};

// A fresh empty directory below the test's temporary area.
std::string tempdir(const std::string& tag);

// Copies the built door into dir, where a KELDRAN.INI beside it is its
// own; returns the copy's path.
std::string copydoor(const std::string& dir);

bool endswith(const std::string& text, const std::string& tail);

// The ANSI cursor-position sequence for a screen column and row.
std::string go(int col, int row);
// The settings every new pty starts with: the harness's terminals start so.
struct termios freshtermios();
// The same modes and control characters.
bool sameterm(const struct termios& a, const struct termios& b);

// What the caller's end of a line reads once the door's port layer has
// flushed its output: everything that arrives with no pause of 50 ms.
std::string flushedbytes(int caller);

// Runs fn in a thread; false when it is still running after the limit (the
// thread is then left to end on its own).
bool finishes(std::function<void()> fn, std::chrono::milliseconds limit);

// Unsets KELDRAN_COM0 to KELDRAN_COM9, so that no line but the test's own
// is named.
void unsetlines();

}  // namespace e2e
