// The FOSSIL driver on Linux: one caller's line behind the nine functions.
//
// Principles of operation:
// - One line is open at a time, for the port index init() was given. The
//   line layer (line.h) names, opens and closes it: port index i is named by
//   KELDRAN_COM<i+1>; index 0xFFFF (port number 0) never reaches a line.
// - Received bytes are pulled off the descriptor into our own buffer; output
//   collects in our own buffer and leaves with non-blocking writes, when the
//   buffer is full and whenever the line is looked at. The door asks for
//   the status around every text and key it sends, so the descriptor is
//   looked at (a zero-timeout poll) at most once a millisecond.
// - Output waits in a buffer of OUT_CAPACITY bytes. Each time the line
//   takes a full buffer in one write, the buffer doubles, up to OUT_BLOCK;
//   a write cut short brings it back to OUT_CAPACITY. A line that keeps up
//   gets few large writes, and one that falls behind never has more than
//   twice what it last took whole waiting for it.
// - A text comes as a block (19h): the buffer takes what it has room for,
//   each byte exactly as a transmit (01h) of it would put it, and the door
//   waits for room (waitroom) before it hands over the rest.
// - All bytes in and out pass through the line's transport. A telnet line
//   ("telnet:" before the line's name) filters what comes in before it
//   enters the receive buffer, and a UTF-8 caller's characters are decoded
//   into code page 437 after that filter; with CallerEditKeys, the caller's
//   DEL and terminal keys are decoded last (keydecoder.h, KS_CALLER), an
//   ESC held until its hold shows whether a sequence follows. What goes out
//   is put into the caller's character set and escaped before it enters
//   the transmit buffer, one whole sequence at a time, and a purge keeps
//   the rest of one half sent.
// - Carrier on a serial tty with modem lines is DCD. Everywhere else it is
//   the other side still being there; once a hang-up, end of file or a hard
//   error was seen, it stays lost.
// - No wait spins, and none runs on a timer of its own: a wait for room
//   sleeps on the line, the sysop's side (setroomwait) and the
//   first moment something is due (the stall bound, a modem line's DCD,
//   the wait hook's own time), so a line that stays busy wakes the door
//   once for each block it takes.
// - No wait for room is unbounded. After each wait the program's wait
//   hook serves the sysop; a line that has taken no byte at all for
//   LINE_STALL_SECONDS while output waits is lost like a dropped carrier.
//   Its time is the platform clock's, so a test can move it on.
// - Whatever opening changed on a descriptor is in the saved states
//   (os/savedstate.h): put back at deinit, and by them on every way out.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/line/charset.h"
#include "platform/line/fossil.h"
#include "platform/line/inputcharset.h"
#include "platform/line/keydecoder.h"
#include "platform/line/line.h"
#include "platform/line/telnet.h"
#include "platform/os/clock.h"

namespace plat {

namespace {

constexpr uint16_t NO_PORT = 0xFFFF;
// Output waiting for a line that falls behind: as far as the door may get
// ahead of what the line takes, so a key the caller types (a stop, an
// answer to "More") is acted on soon after what is on the way.
constexpr size_t OUT_CAPACITY = 4096;
// The most a line that takes each full buffer whole is handed at once.
constexpr size_t OUT_BLOCK = 65536;
constexpr size_t IN_CAPACITY = 4096;
constexpr int64_t REFRESH_NS = 1000000;      // 1 ms between looks at the line
constexpr int WAIT_SLICE_MS = 100;           // DCD is re-read this often in a wait
constexpr double STALL_TICKS = LINE_STALL_SECONDS * TICKS_PER_SECOND;
constexpr size_t WIRE_MAX = CHARSET_SEQ_MAX * TELNET_ESCAPE_RATIO;  // one byte's line form

enum LineState {
  LINE_CLOSED,  // no line open
  LINE_UP,      // the line is open and usable
  LINE_LOST,    // the other side went away: carrier lost for good
  LINE_DOWN,    // our side closed by a lowered DTR, waiting to be raised
};

bool lostcarriererror(int err) {
  return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

class Adapter : public FossilDriver {
public:
  void transmit(uint16_t port, uint8_t ch) override;
  size_t transmitblock(uint16_t port, const uint8_t* bytes, size_t n) override;
  uint16_t receive(uint16_t port) override;
  uint16_t status(uint16_t port) override;
  uint16_t init(uint16_t port) override;
  void deinit(uint16_t port) override;
  void dtr(uint16_t port, bool raise) override;
  void purgeout(uint16_t port) override;
  void purgein(uint16_t port) override;
  uint16_t peek(uint16_t port) override;
  int fd() const override { return state_ == LINE_CLOSED ? -1 : line_.in; }
  bool outpending() const override { return !out_buf_.empty(); }
  void flush() override;
  std::string linename() const override {
    return state_ == LINE_CLOSED ? std::string() : plat::linename(line_);
  }
  // A hang-up or end of file on a socket or a pty wakes the wait; a
  // serial line's DCD must be read.
  int waitfd() const override { return state_ == LINE_UP ? line_.in : -1; }
  int lookdue() const override;
  void rested() override { lastlook_ = 0; }
  bool stalledout() const override { return stalledout_; }
  void waitroom() override;

private:
  bool ours(uint16_t port) const { return state_ != LINE_CLOSED && port == port_; }
  size_t wireform(uint8_t ch, uint8_t* wire) const;
  bool openline(uint16_t port);
  void shutline();
  bool carrier();
  void refresh(bool force);
  void waitline(int timeout_ms);
  void takein();
  void heldkeys();
  bool drainonce();
  uint32_t stallreading() const;
  size_t linefds(pollfd* fds) const;
  void looked(const pollfd* fds, size_t n);
  void waiting();
  bool stalled() const;
  // The stall rule gives the line up: a dropped carrier, told apart.
  void stallout() {
    stalledout_ = true;
    lose();
  }
  void lose();

  LineState state_ = LINE_CLOSED;
  uint16_t port_ = NO_PORT;
  Line line_;
  std::deque<uint8_t> in_buf_;
  std::vector<uint8_t> out_buf_;
  size_t capacity_ = OUT_CAPACITY;  // what out_buf_ may hold now
  int64_t lastlook_ = 0;
  // Clock ticks at the last byte the line took, or when output began to
  // wait after none did.
  uint32_t quietfrom_ = 0;
  TelnetFilter telnet_;
  InputDecoder utf8in_;  // a UTF-8 caller's characters, when the line has one
  bool editkeys_ = false;  // CallerEditKeys, for the line open now
  KeyDecoder callerkeys_{KS_CALLER};
  Charset charset_ = CS_CP437;
  LineUnits units_;
  // Room one sent byte may need, and whether every byte goes out as it is:
  // both fixed while the line is open, and asked for twice a byte.
  size_t widest_ = 1;
  bool plain_ = true;
  bool stalledout_ = false;  // the stall rule gave the line up
};

bool EditKeys = false;  // CallerEditKeys, for the next line opened
RoomWait roomwait = nullptr;

// Made at its first use, not before main: its buffers allocate, and a
// door started with too little memory must reach its own memory message.
Adapter& realdriver() {
  static Adapter driver;
  return driver;
}
FossilDriver* current = nullptr;
LineWaitHook waithook = nullptr;
LineWaitDue waitdue = nullptr;
bool inwaithook = false;  // the hook's own output must not call it again

// ---- opening and closing ---------------------------------------------------

uint16_t Adapter::init(uint16_t port) {
  if (port == NO_PORT) return 0;
  if (ours(port)) return FOSSIL_SIGNATURE;
  if (state_ != LINE_CLOSED) deinit(port_);
  return openline(port) ? FOSSIL_SIGNATURE : 0;
}

bool Adapter::openline(uint16_t port) {
  if (!lineopen(port, line_)) return false;
  port_ = port;
  state_ = LINE_UP;
  stalledout_ = false;
  in_buf_.clear();
  out_buf_.clear();
  capacity_ = OUT_CAPACITY;
  charset_ = charsetfromenv();
  units_.start(line_.telnet, charset_);
  telnet_.start(line_.telnet, out_buf_);
  utf8in_ = InputDecoder();
  editkeys_ = EditKeys;
  callerkeys_ = KeyDecoder(KS_CALLER);
  widest_ = units_.widest();
  plain_ = !line_.telnet && charset_ == CS_CP437;
  lastlook_ = 0;
  refresh(true);
  return true;
}

void Adapter::deinit(uint16_t port) {
  if (!ours(port)) return;
  // The last words reach the caller, as far as the line takes them.
  flush();
  if (state_ != LINE_DOWN) lineclose(line_);
  state_ = LINE_CLOSED;
  port_ = NO_PORT;
  in_buf_.clear();
  out_buf_.clear();
}

// ---- DTR -------------------------------------------------------------------

// Our side of the line goes away: the caller sees the connection end.
void Adapter::shutline() {
  state_ = line_.ops->drop(line_) == LD_SHUT ? LINE_LOST : LINE_DOWN;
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
      // A line without modem lines hangs up by going away.
      if (!linedtr(line_, raise) && !raise && state_ == LINE_UP) shutline();
      break;
    case LINE_DOWN:
      // The caller we hung up on stays gone, so the carrier stays lost.
      if (raise && line_.ops->reopen(line_)) state_ = LINE_LOST;
      break;
  }
}

// ---- the line itself -------------------------------------------------------

void Adapter::lose() {
  if (state_ == LINE_UP) state_ = LINE_LOST;
  out_buf_.clear();  // nothing of it can reach anyone now
}

bool Adapter::carrier() {
  switch (state_) {
    case LINE_UP:
      return linecarrier(line_);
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
    ssize_t n = line_.ops->read(line_, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (n > 0) {
      std::vector<uint8_t> replies;
      size_t kept = telnet_.input(chunk, static_cast<size_t>(n), replies);
      if (charset_ == CS_UTF8) kept = utf8in_.input(chunk, kept, chunk);
      if (editkeys_) {
        callerkeys_.input(chunk, kept, steadyms(), in_buf_);
      } else {
        in_buf_.insert(in_buf_.end(), chunk, chunk + kept);
      }
      // A client that keeps asking and never reads gets no more answers
      // than the line has room for: its requests must not grow the door.
      if (!replies.empty() && out_buf_.size() + replies.size() <= OUT_CAPACITY) {
        waiting();
        out_buf_.insert(out_buf_.end(), replies.begin(), replies.end());
      }
      continue;
    }
    if (n == 0 || lostcarriererror(errno)) lose();
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

// An ESC held past its hold is the ESC key, and what a cut-off sequence
// held is the keys that were typed.
void Adapter::heldkeys() {
  if (editkeys_) callerkeys_.release(steadyms(), in_buf_);
}

// Hands the line what it takes now; false when nothing more went.
bool Adapter::drainonce() {
  bool moved = false;
  while (state_ == LINE_UP && !out_buf_.empty()) {
    ssize_t n = line_.ops->write(line_, out_buf_.data(), out_buf_.size());
    if (n > 0) {
      if (static_cast<size_t>(n) < out_buf_.size()) {
        capacity_ = OUT_CAPACITY;
      } else if (out_buf_.size() + widest_ > capacity_) {
        capacity_ = std::min(2 * capacity_, OUT_BLOCK);
      }
      units_.sent(out_buf_.data(), static_cast<size_t>(n));
      out_buf_.erase(out_buf_.begin(), out_buf_.begin() + n);
      moved = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && lostcarriererror(errno)) lose();
    capacity_ = OUT_CAPACITY;
    break;
  }
  if (moved) quietfrom_ = clock().ticks();
  return moved;
}

// Output is about to wait: when none did, the line's quiet starts now.
void Adapter::waiting() {
  if (out_buf_.empty()) quietfrom_ = clock().ticks();
}

bool Adapter::stalled() const {
  return !out_buf_.empty() && static_cast<double>(clock().ticks() - quietfrom_) >= STALL_TICKS;
}

// The stall bound's moment: the first clock reading at which stalled()
// holds.
uint32_t Adapter::stallreading() const {
  return quietfrom_ + static_cast<uint32_t>(std::ceil(STALL_TICKS));
}

// One wait for room, on the line itself: it sleeps until the line takes
// more, a byte comes from the caller, the line ends, the sysop's side has
// something (a key, a frame to send), or the first of these is due: the
// stall bound, a modem line's DCD, the program above's own time. Then the
// stall rule, and the program above, which may hang up or give the line
// up. A line that stays busy costs a wake-up each time it takes a block.
void Adapter::waitroom() {
  if (state_ != LINE_UP) return;
  const bool hooked = waithook != nullptr && !inwaithook;
  int ms = clock().msuntil(stallreading());
  ms = soonerwait(ms, lookdue());
  if (hooked && waitdue != nullptr) ms = soonerwait(ms, waitdue());
  pollfd fds[2]{};
  const size_t n = linefds(fds);
  if (roomwait != nullptr)
    roomwait(fds, n, ms);
  else if (::poll(fds, n, ms) < 0)
    for (size_t i = 0; i < n; ++i) fds[i].revents = 0;
  looked(fds, n);
  if (state_ != LINE_UP || out_buf_.empty()) return;
  if (stalled()) {
    stallout();
    return;
  }
  if (!hooked) return;
  inwaithook = true;
  const bool giveup = waithook();
  inwaithook = false;
  if (giveup) lose();
}

// The line's descriptors with the events a look at it asks for: a byte
// from the caller while the receive buffer has room, room while output
// waits. Returns how many.
size_t Adapter::linefds(pollfd* fds) const {
  const short inevents = in_buf_.size() < IN_CAPACITY ? POLLIN : 0;
  const short outevents = !out_buf_.empty() ? POLLOUT : 0;
  fds[0] = pollfd{line_.in, inevents, 0};
  if (line_.out == line_.in) {
    fds[0].events |= outevents;
    return 1;
  }
  fds[1] = pollfd{line_.out, outevents, 0};
  return 2;
}

// Acts on what a look at the line found.
void Adapter::looked(const pollfd* fds, size_t n) {
  lastlook_ = coarsens();
  linelook(line_);
  const short inrev = fds[0].revents;
  const short outrev = fds[n - 1].revents;
  if (inrev & (POLLIN | POLLHUP | POLLERR)) takein();
  if (inrev & (POLLHUP | POLLERR | POLLNVAL)) lose();
  if (outrev & POLLOUT) drainonce();
  if (outrev & (POLLHUP | POLLERR | POLLNVAL)) lose();
}

// One look at the line, waiting up to timeout_ms for a byte to arrive or,
// while output is pending, for room to send it.
void Adapter::waitline(int timeout_ms) {
  if (state_ != LINE_UP) return;
  pollfd fds[2]{};
  const size_t n = linefds(fds);
  if (poll(fds, n, timeout_ms) <= 0)
    for (pollfd& p : fds) p.revents = 0;
  looked(fds, n);
}

// Bytes already received wait for no event: the door takes them now. A
// held ESC is due when its hold ends.
int Adapter::lookdue() const {
  if (state_ != LINE_UP) return -1;
  if (!in_buf_.empty() && linecarrier(line_)) return 0;
  const int held = editkeys_ ? callerkeys_.wait(steadyms()) : -1;
  return soonerwait(held, line_.kind == LK_MODEM ? DCD_LOOK_MS : -1);
}

void Adapter::refresh(bool force) {
  heldkeys();
  if (!force && coarsens() - lastlook_ < REFRESH_NS) return;
  waitline(0);
}

// ---- the driver functions ----------------------------------------------------

// The line form of one byte of the door's output: in the caller's
// character set, escaped for telnet. Returns its length.
size_t Adapter::wireform(uint8_t ch, uint8_t* wire) const {
  if (plain_ || ch < 0x80) {
    wire[0] = ch;  // neither translated nor escaped
    return 1;
  }
  uint8_t coded[CHARSET_SEQ_MAX];
  return telnet_.escape(coded, charsetencode(charset_, ch, coded), wire);
}

void Adapter::transmit(uint16_t port, uint8_t ch) {
  if (!ours(port)) return;
  uint8_t wire[WIRE_MAX];
  const size_t len = wireform(ch, wire);
  while (state_ == LINE_UP && out_buf_.size() + len > capacity_) {
    if (drainonce()) continue;
    if (!carrier()) return;
    waitroom();
  }
  if (state_ != LINE_UP) return;
  waiting();
  if (len == 1) {
    out_buf_.push_back(wire[0]);
  } else {
    out_buf_.insert(out_buf_.end(), wire, wire + len);
  }
}

// Each byte goes in as transmit puts it, whole or not at all; the first
// that does not fit ends the block. Nothing waits: the caller asks for
// the status, which waits for room, and hands over the rest.
size_t Adapter::transmitblock(uint16_t port, const uint8_t* bytes, size_t n) {
  if (!ours(port) || state_ != LINE_UP) return 0;
  const size_t room = capacity_ - std::min(out_buf_.size(), capacity_);
  waiting();
  if (plain_) {
    const size_t taken = std::min(n, room);
    out_buf_.insert(out_buf_.end(), bytes, bytes + taken);
    return taken;
  }
  size_t taken = 0;
  size_t used = 0;
  uint8_t wire[WIRE_MAX];
  for (; taken < n; ++taken) {
    const size_t len = wireform(bytes[taken], wire);
    if (used + len > room) break;
    out_buf_.insert(out_buf_.end(), wire, wire + len);
    used += len;
  }
  return taken;
}

uint16_t Adapter::receive(uint16_t port) {
  if (!ours(port)) return FOSSIL_NOCHAR;
  while (in_buf_.empty()) {
    if (!carrier()) return FOSSIL_NOCHAR;
    drainonce();  // the caller answers what it has seen
    waitline(WAIT_SLICE_MS);
    heldkeys();
  }
  uint8_t ch = in_buf_.front();
  in_buf_.pop_front();
  return ch;
}

uint16_t Adapter::status(uint16_t port) {
  if (!ours(port)) return 0;
  refresh(false);
  // A full line that still takes nothing is held to the stall rule here
  // too; the wait for room itself is waitroom's.
  const bool full = out_buf_.size() + widest_ > capacity_;
  if (full && !drainonce() && stalled()) stallout();
  uint16_t word = 0;
  if (carrier()) word |= ST_CARRIER;
  if (!in_buf_.empty()) word |= ST_INPUT_READY;
  if (out_buf_.size() + widest_ <= capacity_) word |= ST_OUT_ROOM;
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
  if (state_ == LINE_UP) line_.ops->purgeout(line_);
}

void Adapter::purgein(uint16_t port) {
  if (!ours(port)) return;
  in_buf_.clear();
  if (state_ == LINE_UP) {
    line_.ops->purgein(line_);
    // Whatever has already arrived on the descriptor was received too.
    do {
      in_buf_.clear();
      takein();
    } while (!in_buf_.empty());
    lastlook_ = coarsens();
  }
  // So was a key held half-way.
  callerkeys_ = KeyDecoder(KS_CALLER);
}

// Ends when all is sent, the carrier goes, or the wait gives up.
void Adapter::flush() {
  while (state_ == LINE_UP && !out_buf_.empty() && carrier()) {
    if (!drainonce()) waitroom();
  }
}

}  // namespace

FossilDriver& fossil() { return current ? *current : realdriver(); }
void setfossil(FossilDriver* driver) { current = driver; }
void setlinewait(LineWaitHook hook, LineWaitDue due) {
  waithook = hook;
  waitdue = hook != nullptr ? due : nullptr;
}
void setcallerkeys(bool on) { EditKeys = on; }
void setroomwait(RoomWait wait) { roomwait = wait; }

}  // namespace plat
