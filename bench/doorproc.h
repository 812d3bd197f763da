// The real door, or a floor program, as a child process for the
// whole-process figures: the caller on a socket (descriptor 3 of the
// child, KELDRAN_COM1=fd:3), optionally a pty of its own as the sysop's
// terminal, every byte it sends collected here, and its CPU time and peak
// memory read from the outside.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct DoorLaunch {
  std::string exe;
  std::vector<std::string> args;
  std::string hostdir;  // HBX, and the working directory
  bool sysopTerminal = false;  // a pty of 25 x 80 on standard input and output
  // The caller on a pty the door opens by name (KELDRAN_COM1=/dev/pts/N)
  // instead of a socket; or on the socket with the door's send buffer cut
  // to sendBuffer bytes (0: the kernel's).
  bool ptyLine = false;
  int sendBuffer = 0;
  std::map<std::string, std::string> env;  // extra variables
};

class DoorProc {
public:
  DoorProc() = default;
  ~DoorProc();
  DoorProc(const DoorProc&) = delete;
  DoorProc& operator=(const DoorProc&) = delete;

  // Starts the child; startns() is the moment just before the fork.
  void start(const DoorLaunch& launch);
  int64_t startns() const { return start_; }
  pid_t pid() const { return pid_; }

  // Collects what arrives for up to ms milliseconds.
  void pump(int ms);
  // The same for the sysop's terminal alone: the caller's line is left to
  // readcaller.
  void pumpsysop(int ms);
  // Waits until text has arrived from the caller's line at or after from;
  // returns its position, or npos after timeoutMs.
  size_t waitcaller(const std::string& text, size_t from, int timeoutMs);
  // Collects until nothing more arrives for quietMs (at most timeoutMs).
  void settle(int quietMs, int timeoutMs);
  // The moment the first line end arrived on the caller's line (0: none yet).
  int64_t firstlinens() const { return firstline_; }

  // Reads at most n bytes the caller's line holds now, as a slow line
  // takes them; returns how many.
  size_t readcaller(size_t n);
  void sendcaller(const std::string& bytes);
  void sendsysop(const std::string& bytes);
  const std::string& caller() const { return caller_; }

  // CPU seconds (user and system) the child has used so far.
  double cpuseconds() const;
  // Times the child has gone to sleep and been woken so far (its
  // voluntary context switches); -1 when it cannot be read.
  long wakeups() const;

  // Waits for the end (killing the child after timeoutMs); the exit code,
  // or -1. ru receives the child's own resource use.
  int wait(int timeoutMs, struct rusage* ru = nullptr);
  // Waits up to timeoutMs without killing; true when the child has ended,
  // with its exit code (-1 for a signal) and resource use.
  bool ended(int timeoutMs, int* code, struct rusage* ru = nullptr);
  void kill(int sig);

private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int callerFd_ = -1;
  int sysopFd_ = -1;
  int lineSlave_ = -1;  // our copy of a pty line's slave: its master never hangs up
  int64_t start_ = 0;
  int64_t firstline_ = 0;
  std::string caller_;
  std::string sysop_;
};

}  // namespace bench
