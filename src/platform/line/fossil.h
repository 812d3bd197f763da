// FOSSIL driver adapter: the nine driver functions of the FOSSIL interface
// over a Linux line of the line layer (line.h), chosen by KELDRAN_COM<n>
// for port index n-1:
//   a device path (a serial tty put into raw mode, or a pty),
//   fd:<k>   a descriptor the host left open (a connected socket or a tty),
//   stdio    the caller is on standard input and output,
//   unset    /dev/ttyS<n-1>.
// Port index 0xFFFF (port number 0) reaches nothing. A line that cannot be
// opened answers the initialisation without the signature.
//
// Carrier is the DCD line on a serial tty with modem lines, else the peer
// still connected: a hang-up, end of file, EIO, ECONNRESET or EPIPE is a
// lost carrier and stays lost. Output is buffered in the layer and drained
// without blocking; flush() drains it waiting with poll while the carrier
// lasts.
//
// No wait for room is unbounded: a line that has taken no byte at all for
// LINE_STALL_SECONDS while output waits counts as a lost carrier, and the
// wait hook (setlinewait) is called after each wait on the line, so the
// program above can serve its own keyboard meanwhile. A wait for room
// sleeps on the line itself, the sysop's keys and the first moment
// something is due, so a line that stays busy costs no more than a door
// at rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct pollfd;

namespace plat {

inline constexpr uint16_t FOSSIL_SIGNATURE = 0x1954;
inline constexpr uint16_t FOSSIL_NOCHAR = 0xFFFF;
inline constexpr uint16_t ST_CARRIER = 0x0080;
inline constexpr uint16_t ST_INPUT_READY = 0x0100;
inline constexpr uint16_t ST_OUT_ROOM = 0x2000;
inline constexpr uint16_t ST_OUT_EMPTY = 0x4000;

// A caller who stays connected but reads nothing (a paused client, a lid
// shut) is let go after this long without a byte taken.
inline constexpr unsigned LINE_STALL_SECONDS = 60;

// How often a line is looked at when nothing can wake a wait for it: a
// driver without a descriptor, every clock tick; a serial line's DCD, which
// raises no event when it drops, once a second.
inline constexpr int POLLED_LOOK_MS = 55;
inline constexpr int DCD_LOOK_MS = 1000;

class FossilDriver {
public:
  virtual ~FossilDriver() = default;
  virtual void transmit(uint16_t port, uint8_t ch) = 0;   // 01h, waits for room
  // 19h, block write without a wait: takes as many of the n bytes, in
  // order, as the transmit buffer has room for now; returns how many.
  virtual size_t transmitblock(uint16_t port, const uint8_t* bytes, size_t n) = 0;
  virtual uint16_t receive(uint16_t port) = 0;            // 02h, waits for a byte
  virtual uint16_t status(uint16_t port) = 0;             // 03h
  virtual uint16_t init(uint16_t port) = 0;               // 04h, 1954h when present
  virtual void deinit(uint16_t port) = 0;                 // 05h
  virtual void dtr(uint16_t port, bool raise) = 0;        // 06h
  virtual void purgeout(uint16_t port) = 0;               // 09h
  virtual void purgein(uint16_t port) = 0;                // 0Ah
  virtual uint16_t peek(uint16_t port) = 0;               // 0Ch, FFFFh when none
  // Linux additions: the descriptor to poll for input (-1 when none), whether
  // output is pending, and a drain of pending output (bounded by carrier
  // and by the stall rule).
  virtual int fd() const = 0;
  virtual bool outpending() const = 0;
  virtual void flush() = 0;
  // What the open line is, for the sysop (linename, line.h); empty when
  // no line is open.
  virtual std::string linename() const { return std::string(); }
  // Whether the carrier was lost to the stall rule: the line was given up
  // because it took no byte for LINE_STALL_SECONDS, not because the
  // caller went.
  virtual bool stalledout() const { return false; }

  // For the idle wait, which sleeps until something arrives or is due:
  // the descriptor whose input, hang-up or error ends it (-1 when there is
  // none to watch); the milliseconds until the line must be looked at
  // although nothing woke the wait (0 while received bytes wait to be
  // read, which no event on the descriptor would tell; -1: never); and the
  // end of the wait, after which the next status looks at the line at
  // once. A driver that offers nothing to watch is looked at every clock
  // tick, as a polled driver must be.
  virtual int waitfd() const { return -1; }
  // After a status without room, for a caller that must wait for it:
  // sleeps until the line may take more, something arrives on either
  // side, or something is due (the stall bound, the wait hook's time);
  // then the stall rule and the wait hook. A driver without a line to
  // wait on returns at once, as a FOSSIL's status is asked again.
  virtual void waitroom() {}
  virtual int lookdue() const { return POLLED_LOOK_MS; }
  virtual void rested() {}
};

FossilDriver& fossil();
void setfossil(FossilDriver* driver);  // nullptr restores the real adapter

// Called now and then while output waits for room on the line. It may use
// the driver (a lowered DTR ends the wait, as the carrier goes); true gives
// the line up: what waits is dropped and the carrier counts as lost.
using LineWaitHook = bool (*)();
// And the milliseconds until the hook has something due of its own (-1:
// nothing), which a wait for room does not sleep past.
using LineWaitDue = int (*)();
void setlinewait(LineWaitHook hook, LineWaitDue due = nullptr);  // nullptr: nothing is called
// How a wait for room sleeps: until one of the line's n descriptors shows
// an event it asks for (revents set), something on the sysop's side, or ms
// milliseconds. The process above the line installs its own wait, which
// watches the sysop's terminal too (waitevents, process.h); without one the
// line is polled alone.
using RoomWait = void (*)(pollfd* fds, size_t n, int ms);
void setroomwait(RoomWait wait);

// CallerEditKeys: a line opened from now on decodes the caller's DEL and
// terminal keys (keydecoder.h, KS_CALLER); off, the caller's bytes reach
// the door as they came.
void setcallerkeys(bool on);

}  // namespace plat
