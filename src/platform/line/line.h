// The line layer: the descriptors the door talks over. What opening a line
// changes on them is kept in the saved states (os/savedstate.h).
//
// Principles of operation:
// - A line is named by KELDRAN_COM<n> for port index n-1:
//     a device path   a serial tty put into raw mode, or a pty,
//     fd:<k>          a descriptor the host left open (a connected socket
//                     or a tty),
//     stdio           the caller is on standard input and output,
//     unset           /dev/ttyS<n-1>.
//   "telnet:" before any of them asks for the telnet filter; the line only
//   reports it (Line::telnet), the port adapter applies it.
// - Opening learns the line's kind from its descriptor: a tty with modem
//   lines (carrier is DCD, DTR hangs up), a tty or pty without, a socket,
//   or something else (a pipe or a file on standard I/O). Every transfer
//   is non-blocking (O_NONBLOCK, or a socket's per-call flag); a tty goes
//   into raw mode.
// - What differs between a device, a socket and standard I/O sits in a
//   small table of operations (LineTransport): the transfers, the purges,
//   dropping our side of the line and opening it again.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// ---- lines -----------------------------------------------------------------

enum LineKind : uint8_t {
  LK_MODEM,   // serial tty with modem lines: carrier is DCD
  LK_TTY,     // pty or a tty without modem lines
  LK_SOCKET,  // connected socket
  LK_OTHER,   // pipe, file or another character device
};

enum LineSource : uint8_t {
  SRC_DEVICE,  // a path we opened ourselves
  SRC_FD,      // fd:<k>, a descriptor the host left open
  SRC_STDIO,   // standard input and output
};

// What dropping our side of a line left.
enum LineDrop : uint8_t {
  LD_SHUT,    // the connection is shut, its descriptor still ours to close
  LD_CLOSED,  // the descriptors are closed or given back
};

struct Line;

struct LineTransport {
  // Non-blocking transfers, with the results and errno of read and write.
  ssize_t (*read)(const Line& line, uint8_t* buf, size_t n);
  ssize_t (*write)(const Line& line, const uint8_t* buf, size_t n);
  // Discard what the kernel still holds on the way in or out.
  void (*purgein)(const Line& line);
  void (*purgeout)(const Line& line);
  // Our side goes away: the caller sees the connection end.
  LineDrop (*drop)(Line& line);
  // Opens a closed line again; false when it cannot come back.
  bool (*reopen)(Line& line);
};

struct Line {
  const LineTransport* ops = nullptr;
  LineKind kind = LK_OTHER;
  LineSource source = SRC_DEVICE;
  bool telnet = false;  // the name began with "telnet:"
  int in = -1;
  int out = -1;
  bool dcd = false;  // the DCD line when last looked at (LK_MODEM)
  // Standard I/O only: each end is what it is.
  bool insock = false;   // recv on the way in
  bool outsock = false;  // send on the way out
  bool pipeout = false;  // writes may raise SIGPIPE
  std::string path;      // the device opened by name
};

// The settings a tty line runs with, made from those it had: raw, without
// the driver's own flow control, its receiver on.
termios rawsettings(const termios& had);

// Opens the line KELDRAN_COM<port+1> names. False, with nothing left
// changed, when it names nothing usable.
bool lineopen(uint16_t port, Line& line);
// Why the last lineopen() failed, for the sysop: the variable, what it
// named, and the C library's error text ("KELDRAN_COM1=/dev/ttyUSB0: No such
// file or directory"); empty after an open that worked.
const std::string& lineerror();

// What KELDRAN_COM<port+1> names, as written, or the device it stands for
// when unset: the line as the log records it.
std::string linename(uint16_t port);
// Puts back what opening changed and closes what we opened ourselves.
void lineclose(Line& line);

// The modem lines: DCD read again, DTR set. linedtr is false on a line
// without modem lines, which has no DTR to set.
void linelook(Line& line);
bool linedtr(Line& line, bool raise);
// Carrier as the line itself tells it: DCD on a modem line, else up.
bool linecarrier(const Line& line);

// True when some KELDRAN_COM<n> names standard I/O: console messages then
// go to standard error.
bool callerOnStdio();

// What the line is, for the sysop to read: its kind and how it was named,
// "tty /dev/pts/3", "socket fd:3", "socket stdio", with "telnet " before
// it on a telnet line; a line of no kind of ours has its name alone.
std::string linename(const Line& line);

}  // namespace plat
