// The terminal back end of the text console: the sysop's terminal in raw
// mode, the screen model drawn on it, and its keys through the key decoder
// (keydecoder.h) into DOS key bytes.
//
// Principles of operation:
// - The screen keeps the size the set-up gave it (viewport.h: never less
//   than 80x25, whatever the terminal). The terminal shows it from its top
//   left corner; a terminal smaller than the screen shows the part that
//   holds the cursor, nearest the top left, and the view moves with the
//   cursor (each move repaints the terminal). A resize
//   (SIGWINCH; the handler only sets a flag, the next flush looks at it)
//   repaints the whole terminal from the model.
// - Drawing keeps a copy of what the terminal shows and sends only the cells
//   that differ, with the terminal's own capabilities (terminfo.h): cursor
//   moves, the PC attribute as its colours (a bright foreground as colour
//   8 to 15, or bold on an eight-colour terminal), CP437 as UTF-8 when the
//   sysop's locale is UTF-8, else through the line-drawing set or as the
//   nearest ASCII (cp437fallback.h), and last the cursor where the model has
//   it. The alternate screen is used where the terminal has one, so the
//   sysop's scroll-back is as it was when the door ends. Autowrap is off
//   while we draw; on a terminal that cannot turn it off, the bottom right
//   cell is written by insertion, so it never scrolls (one that cannot
//   insert either never gets that cell). Without an alternate screen, the
//   way out leaves the cursor on a clear line below the screen.
// - Drawing never waits for the terminal. It goes out on a non-blocking
//   descriptor of its own; a frame the terminal did not take whole stays
//   pending, and no new frame is made until it has gone. The model goes on
//   meanwhile and the frames in between are dropped: the first frame after
//   the terminal drains is the difference from what the terminal shows,
//   which brings it up to date. At most one frame is ever held. Only on the
//   way out does the back end wait, briefly, for the last one.
// - Keys: each read is decoded from the terminal's character set into CP437
//   (inputcharset.h), then goes to the key decoder with the time it came; a
//   lone ESC the key decoder holds is let go on the first look after its
//   time has passed. The terminal is looked at (a zero-timeout poll) at
//   most once a millisecond; the idle wait watches it instead, and has it
//   looked at again as soon as it wakes.
// - The terminal's settings and the string that gives back its state (the
//   main screen, autowrap, attributes) are in the saved states
//   (os/savedstate.h): detach() puts them back, and so does every way out,
//   signals included.
// - A terminal that goes (end of file or a hang-up on its keys, an error
//   on either side) is never read or drawn on again: the console detaches
//   and the door goes on headless.
// - Job control: where the shell has it (SIGTSTP not ignored) raw mode
//   keeps the terminal's suspend key, and only it, as a signal key. On
//   SIGTSTP the terminal is given back as on a way out and the door stops;
//   on SIGCONT it is taken again and the whole screen painted from the
//   model. The handlers only note the signal: the next flush or look at
//   the keys acts on it. The caller's line is left as it is.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/line/ansicodes.h"
#include "platform/os/clock.h"
#include "platform/console/console.h"
#include "platform/line/cp437.h"
#include "platform/console/cp437fallback.h"
#include "platform/line/inputcharset.h"
#include "platform/line/keydecoder.h"
#include "platform/os/savedstate.h"
#include "platform/console/sysoplocale.h"
#include "platform/console/terminfo.h"
#include "platform/console/viewport.h"

namespace plat {

namespace {

constexpr size_t READ_CHUNK = 256;
// How long the way out waits for the terminal to take the last frame.
constexpr int FINISH_MS = 250;
// A bell is a bell: more of them in one frame say nothing more.
constexpr unsigned BELLS_MAX = 3;
constexpr int ATTRIBUTES = 256;
constexpr int64_t KEY_LOOK_NS = 1000000;  // 1 ms between reads of the keys

KeyReadHook keyread = nullptr;

volatile sig_atomic_t winched = 0;
void onwinch(int) { winched = 1; }

// Job control: the handlers only note the signal; the next flush or look
// at the keys gives the terminal back and stops, or takes it again.
volatile sig_atomic_t stopasked = 0;
volatile sig_atomic_t continued = 0;
void onstop(int) { stopasked = 1; }
void oncontinue(int) { continued = 1; }

// Catches sig with handler, keeping what it had in before; false, and
// nothing changed, when the program was started with it ignored.
bool catchsignal(int sig, void (*handler)(int), struct sigaction* before) {
  if (sigaction(sig, nullptr, before) != 0 || before->sa_handler == SIG_IGN) return false;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return sigaction(sig, &sa, nullptr) == 0;
}

// Stops the program as SIGTSTP's default does (the shell gets its
// terminal back); in a process group no shell waits for (orphaned), the
// system lets it run on instead. A wait may be holding both signals back:
// they are let through for the stop.
void stopself() {
  struct sigaction dfl {}, ours {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t jobs, old;
  sigemptyset(&jobs);
  sigaddset(&jobs, SIGTSTP);
  sigaddset(&jobs, SIGCONT);
  pthread_sigmask(SIG_UNBLOCK, &jobs, &old);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

// Raw mode for the sysop's keys. Where the shell has job control (SIGTSTP
// not ignored) the terminal's suspend key still stops the door; the other
// signal keys are keys.
struct termios rawmode(const struct termios& before, bool jobs) {
  struct termios raw = before;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (jobs) {
    raw.c_lflag |= ISIG;
    raw.c_cc[VINTR] = _POSIX_VDISABLE;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
  return raw;
}

// The PC attribute in the terminal's terms, from all attributes off.
std::string attrseq(const TermCaps& caps, uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool bright = (fg & 8) != 0;
  std::string s = caps.sgr0;
  if (!caps.setaf.empty()) {
    if (bright && caps.colors >= 16) {
      s += termparm(caps.setaf, 8 + PC_TO_ANSI[fg & 7]);
    } else {
      if (bright) s += caps.bold;
      s += termparm(caps.setaf, PC_TO_ANSI[fg & 7]);
    }
  } else {
    if (bright) s += caps.bold;
    if (!caps.setf.empty()) s += termparm(caps.setf, fg & 7);
  }
  if (!caps.setab.empty())
    s += termparm(caps.setab, PC_TO_ANSI[bg]);
  else if (!caps.setb.empty())
    s += termparm(caps.setb, bg);
  return s;
}

// How the terminal is left: the main screen again where there is one, its
// cursor where the shell had it. Without one, the cursor goes to the start
// of a clear line below the screen: to the screen's last row and a line
// feed on, which on a taller terminal reaches the row below the screen and
// on one as short or shorter (where the move stops at its last row) scrolls
// a blank line in, whatever size the terminal has by then.
std::string leavestring(const TermCaps& caps, int rows) {
  return caps.rmcup.empty() ? termparm(caps.cup, rows - 1, 0) + "\n" : caps.rmcup;
}

// What gives the terminal back: attributes off, autowrap on, and the
// leaving above. Whatever does not fit the saved states' room is left out,
// the leaving last.
std::string resetstring(const TermCaps& caps, const std::string& leave) {
  for (const std::string& s : {caps.sgr0 + caps.smam + leave, caps.smam + leave, leave})
    if (s.size() <= RESET_MAX) return s;
  return {};
}

// Whether the terminal can write a character before others, pushing them
// right.
bool caninsert(const TermCaps& caps) {
  return (!caps.smir.empty() && !caps.rmir.empty()) || !caps.ich.empty() || !caps.ich1.empty();
}

// A cell as the copy of the terminal keeps it.
int cellvalue(const Cell& c) { return c.ch | (c.attr << 8); }

}  // namespace

class ConsoleBackend {
public:
  ConsoleBackend(int infd, int outfd, bool ownout, const TermCaps& caps, bool utf8,
                 const struct termios& raw, const std::string& reset);
  ~ConsoleBackend();

  int keyfd() const { return gone_ != CG_NONE ? -1 : in_; }
  // The terminal, while a frame waits for room in it.
  int framefd() const { return gone_ != CG_NONE || pending_.empty() ? -1 : out_; }
  ConsoleGone gone() const { return gone_; }
  int keywait() const { return decoder_.wait(steadyms()); }
  bool utf8() const { return utf8_; }
  unsigned highkeys() const { return charset_.eightbit(); }
  void readkeys(std::deque<uint8_t>& keys);
  void draw(Console& con);
  void finish(Console& con);
  // After a stop (given: the terminal was given back, so its state is
  // recorded again) or a continue: the terminal in raw mode again, and the
  // whole screen to be painted anew. False when it cannot be taken.
  bool retake(bool given);

private:
  void measure();
  bool send();
  void compose(Console& con, std::string& out);
  void glyph(uint8_t ch, std::string& out);
  void insertcell(uint8_t ch, std::string& out);
  int& shownat(int col, int row) {
    return shown_[static_cast<size_t>(row - 1) * CONSOLE_COLUMNS + static_cast<size_t>(col - 1)];
  }

  int in_;
  int out_;
  bool ownout_;  // out_ is a descriptor of our own, closed with us
  TermCaps caps_;
  bool utf8_;
  std::string attrs_[ATTRIBUTES];
  InputDecoder charset_;
  // Once the terminal is gone (end of file, an error, a hang-up) it is
  // neither read nor drawn on again.
  ConsoleGone gone_ = CG_NONE;
  KeyDecoder decoder_;
  struct sigaction oldwinch_ {};
  struct sigaction oldstop_ {}, oldcont_ {};
  bool jobs_ = false;  // SIGTSTP and SIGCONT are ours
  struct termios raw_ {};
  std::string reset_;  // what gives the terminal back (line.h's registry)

  int termrows_ = 0, termcols_ = 0;
  int originx_ = 0, originy_ = 0;  // the first screen column and row in view, from 0
  bool started_ = false;           // the terminal is set up for drawing
  bool fresh_ = true;              // the whole terminal is to be painted again
  bool acs_ = false;               // the line-drawing set is on
  // What the terminal shows of each screen cell: ch | attr << 8, or -1
  // when unknown; and where its cursor is, in terminal cells.
  std::vector<int> shown_;
  int shownx_ = -1, showny_ = -1;
  // The frame the terminal has not taken yet, and how much of it it has.
  std::string pending_;
  size_t sent_ = 0;
};

ConsoleBackend::ConsoleBackend(int infd, int outfd, bool ownout, const TermCaps& caps, bool utf8,
                               const struct termios& raw, const std::string& reset)
    : in_(infd), out_(outfd), ownout_(ownout), caps_(caps), utf8_(utf8), charset_(sysopinput()),
      raw_(raw), reset_(reset) {
  for (int a = 0; a < ATTRIBUTES; ++a) attrs_[a] = attrseq(caps_, static_cast<uint8_t>(a));
  struct sigaction sa {};
  sa.sa_handler = onwinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &oldwinch_);
  winched = 0;
  stopasked = 0;
  continued = 0;
  jobs_ = (raw_.c_lflag & ISIG) != 0 && catchsignal(SIGTSTP, onstop, &oldstop_);
  if (jobs_ && !catchsignal(SIGCONT, oncontinue, &oldcont_)) {
    sigaction(SIGTSTP, &oldstop_, nullptr);
    jobs_ = false;
  }
  measure();  // a resize from here on is seen at the next flush
}

ConsoleBackend::~ConsoleBackend() {
  sigaction(SIGWINCH, &oldwinch_, nullptr);
  if (jobs_) {
    sigaction(SIGTSTP, &oldstop_, nullptr);
    sigaction(SIGCONT, &oldcont_, nullptr);
  }
  if (ownout_) ::close(out_);
}

void ConsoleBackend::measure() {
  struct winsize ws {};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    termrows_ = ws.ws_row;
    termcols_ = ws.ws_col;
  } else {
    // A terminal that does not say is taken to be as large as the screen.
    termrows_ = SCREEN_ROWS_VGA;
    termcols_ = CONSOLE_COLUMNS;
  }
}

void ConsoleBackend::readkeys(std::deque<uint8_t>& keys) {
  while (gone_ == CG_NONE) {
    struct pollfd p {in_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (p.revents & POLLHUP) {
      gone_ = CG_HANGUP;
      break;
    }
    if ((p.revents & POLLIN) == 0) {
      gone_ = CG_ERROR;
      break;
    }
    uint8_t buf[READ_CHUNK];
    const ssize_t n = keyread != nullptr ? keyread(in_, buf, sizeof buf) : ::read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      gone_ = n == 0 ? CG_EOF : CG_ERROR;
      break;
    }
    size_t len = charset_.input(buf, static_cast<size_t>(n), buf);
    decoder_.input(buf, len, steadyms(), keys);
  }
  decoder_.release(steadyms(), keys);
}

// Hands the terminal what it takes now; true when the whole frame is gone.
bool ConsoleBackend::send() {
  while (sent_ < pending_.size()) {
    ssize_t n = ::write(out_, pending_.data() + sent_, pending_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // A terminal that is gone takes no drawing; a hung-up one says so.
    struct pollfd p {in_, POLLIN, 0};
    gone_ = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) ? CG_HANGUP : CG_ERROR;
    break;
  }
  pending_.clear();
  sent_ = 0;
  return true;
}

void ConsoleBackend::glyph(uint8_t ch, std::string& out) {
  if (utf8_) {
    char utf8[4];
    out.append(utf8, cp437toutf8(ch, utf8));
    return;
  }
  const char letter = cp437linedraw(ch);
  const char drawn = letter != 0 && !caps_.smacs.empty() ? caps_.acs[static_cast<unsigned char>(letter)] : 0;
  if (drawn != 0) {
    if (!acs_) out += caps_.smacs;
    acs_ = true;
    out += drawn;
    return;
  }
  if (acs_) out += caps_.rmacs;
  acs_ = false;
  out += cp437plain(ch);
}

// Writes ch at the cursor, moving what stands there and after it one cell
// to the right: in insert mode, or after inserting a blank.
void ConsoleBackend::insertcell(uint8_t ch, std::string& out) {
  const bool mode = !caps_.smir.empty() && !caps_.rmir.empty();
  if (mode)
    out += caps_.smir;
  else if (!caps_.ich.empty())
    out += termparm(caps_.ich, 1);
  else
    out += caps_.ich1;
  glyph(ch, out);
  if (mode) out += caps_.rmir;
}

void ConsoleBackend::compose(Console& con, std::string& out) {
  const int rows = con.rows();
  const int viewcols = std::min(termcols_, CONSOLE_COLUMNS);
  const int viewrows = std::min(termrows_, rows);
  const int ox = viewstart(con.cursorcol() - 1, viewcols, CONSOLE_COLUMNS);
  const int oy = viewstart(con.cursorrow() - 1, viewrows, rows);
  if (ox != originx_ || oy != originy_ || shown_.size() != static_cast<size_t>(rows) * CONSOLE_COLUMNS)
    fresh_ = true;
  originx_ = ox;
  originy_ = oy;

  if (!started_) {
    out += caps_.smcup;
    out += caps_.enacs;
    out += caps_.rmam;
    started_ = true;
  }
  if (fresh_) {
    out += caps_.sgr0;
    out += caps_.clear;
    shown_.assign(static_cast<size_t>(rows) * CONSOLE_COLUMNS, -1);
    shownx_ = showny_ = -1;
    acs_ = false;
    fresh_ = false;
  }
  // A terminal that wraps at its last column, and cannot be told not to,
  // scrolls when its last cell is written: that cell is written one to the
  // left and pushed into place by inserting its neighbour before it, or,
  // on a terminal that cannot insert either, never written.
  const bool wrapcorner = caps_.am && caps_.rmam.empty() && termcols_ > 1;
  const bool insertcorner = wrapcorner && caninsert(caps_);
  int tx = -1, ty = -1;  // where the terminal's cursor is while we draw
  int tattr = -1;
  const auto moveto = [&](int x, int y, uint8_t attr) {
    if (tx != x || ty != y) out += termparm(caps_.cup, y, x);
    if (tattr != attr) {
      out += attrs_[attr];
      tattr = attr;
      acs_ = false;  // all attributes off takes the line-drawing set off too
    }
  };
  for (int y = 0; y < viewrows; ++y) {
    for (int x = 0; x < viewcols; ++x) {
      const bool corner = wrapcorner && y == termrows_ - 1 && x == termcols_ - 1;
      if (corner && !insertcorner) continue;
      const int col = ox + x + 1, row = oy + y + 1;
      const Cell& c = con.cell(col, row);
      int& shown = shownat(col, row);
      if (shown == cellvalue(c)) continue;
      shown = cellvalue(c);
      if (corner) {
        const Cell& left = con.cell(col - 1, row);
        shownat(col - 1, row) = cellvalue(left);
        moveto(x - 1, y, c.attr);
        glyph(c.ch, out);
        tx = -1;
        moveto(x - 1, y, left.attr);
        insertcell(left.ch, out);
        tx = -1;  // where the insert leaves the cursor is the terminal's affair
        continue;
      }
      moveto(x, y, c.attr);
      glyph(c.ch, out);
      tx = x + 1;
      ty = y;
    }
  }
  if (acs_) out += caps_.rmacs;
  acs_ = false;
  out.append(std::min(con.bells_, BELLS_MAX), '\a');
  con.bells_ = 0;
  const int cx = con.cursorcol() - 1 - ox, cy = con.cursorrow() - 1 - oy;
  if (!out.empty() || shownx_ != cx || showny_ != cy) {
    out += termparm(caps_.cup, cy, cx);
    shownx_ = cx;
    showny_ = cy;
  }
}

void ConsoleBackend::draw(Console& con) {
  if (gone_ != CG_NONE) return;
  if (winched) {
    winched = 0;
    measure();
    fresh_ = true;
  }
  if (!send()) return;  // the terminal has not taken the last frame yet
  compose(con, pending_);
  send();
}

void ConsoleBackend::finish(Console& con) {
  const uint64_t deadline = steadyms() + FINISH_MS;
  for (;;) {
    draw(con);
    if (gone_ != CG_NONE || pending_.empty()) return;
    const uint64_t now = steadyms();
    if (now >= deadline) return;
    struct pollfd p {out_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(deadline - now));
  }
}

bool ConsoleBackend::retake(bool given) {
  if (given) {
    struct termios before {};
    if (tcgetattr(in_, &before) != 0 || !savetermios(SO_CONSOLE, in_, before)) return false;
  }
  if (tcsetattr(in_, TCSANOW, &raw_) != 0) return false;
  if (given && !ownout_) {
    const int flags = fcntl(out_, F_GETFL);
    if (flags < 0 || !saveflags(SO_CONSOLE, out_, flags) || fcntl(out_, F_SETFL, flags | O_NONBLOCK) != 0)
      return false;
  }
  if (given && !savereset(SO_CONSOLE, out_, reset_.data(), reset_.size())) return false;
  // What the terminal shows now is not ours: all of it is painted again.
  pending_.clear();
  sent_ = 0;
  started_ = false;
  fresh_ = true;
  measure();
  return true;
}

// --- the Console members that reach the back end ---------------------------

namespace {

// A descriptor of our own for drawing, non-blocking, so the terminal's own
// (shared with the shell and the host) keeps its flags. Where the terminal
// cannot be opened again, its descriptor is made non-blocking itself, with
// the flags it had in the saved states. -1 when neither works.
int drawingfd(int outfd, bool& own) {
  char name[256];
  own = false;
  if (ttyname_r(outfd, name, sizeof name) == 0) {
    int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && isatty(fd) == 1) {
      own = true;
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  const int flags = fcntl(outfd, F_GETFL);
  if (flags < 0 || !saveflags(SO_CONSOLE, outfd, flags)) return -1;
  if (fcntl(outfd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  return outfd;
}

}  // namespace

void setkeyread(KeyReadHook hook) { keyread = hook; }

bool Console::attach(int infd, int outfd) {
  detach();
  if (holdssaved(SO_CONSOLE)) return false;  // another console holds the terminal
  if (isatty(infd) != 1 || isatty(outfd) != 1) return false;
  TermCaps caps;
  if (!termcaps(nullptr, caps)) return false;  // a terminal that cannot show a screen
  struct termios before {};
  if (tcgetattr(infd, &before) != 0) return false;

  struct winsize ws {};
  const int termrows = ioctl(outfd, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
  resize(screenrows(termrows));

  struct sigaction stop {};
  const bool jobs = sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN;
  const struct termios raw = rawmode(before, jobs);
  if (!savetermios(SO_CONSOLE, infd, before)) return false;
  if (tcsetattr(infd, TCSANOW, &raw) != 0) {
    restoresaved(SO_CONSOLE);
    return false;
  }
  bool own = false;
  const int drawfd = drawingfd(outfd, own);
  const std::string leave = leavestring(caps, rows_);
  const std::string reset = resetstring(caps, leave);
  // Entered after the settings, so it is written first, while the terminal
  // is still raw: its bytes reach the terminal as they are.
  if (drawfd < 0 || !savereset(SO_CONSOLE, drawfd, reset.data(), reset.size())) {
    restoresaved(SO_CONSOLE);
    if (own) ::close(drawfd);
    return false;
  }
  backend_ = new ConsoleBackend(infd, drawfd, own, caps, localeutf8(), raw, reset);
  keylook_ = 0;
  // No message reaches the terminal while we draw, and the way out leaves
  // its cursor on a line of its own unless the main screen comes back.
  leaveslinestart_ = caps.rmcup.empty() && reset.find(leave) != std::string::npos;
  gone_ = CG_NONE;
  return true;
}

void Console::detach() {
  if (backend_ == nullptr) return;
  // The sysop sees the last screen before the terminal is handed back.
  if (holdssaved(SO_CONSOLE)) backend_->finish(*this);
  bells_ = 0;
  restoresaved(SO_CONSOLE);
  delete backend_;
  backend_ = nullptr;
}

// A restore behind our back (the way out, a signal) ends the drawing too.
bool Console::drawing() const { return backend_ != nullptr && holdssaved(SO_CONSOLE); }

bool Console::utf8() const { return drawing() && backend_->utf8(); }

int Console::keyfd() const { return drawing() ? backend_->keyfd() : -1; }

int Console::keywait() const { return drawing() ? backend_->keywait() : -1; }

unsigned Console::highkeys() const { return drawing() ? backend_->highkeys() : 0; }

void Console::flush() {
  jobcontrol();
  if (drawing()) backend_->draw(*this);
  bells_ = 0;
  lost();
}

// Ctrl-Z (SIGTSTP): the terminal is given back as on a way out, with the
// last screen drawn, and the door stops; the caller's line is left as it
// is. SIGCONT, after our stop or anyone's: the terminal is taken again and
// the whole screen painted from the model.
void Console::jobcontrol() {
  if (!stopasked && !continued) return;
  const bool stop = stopasked != 0;
  stopasked = 0;
  continued = 0;
  // Not while a way out has already given the terminal back.
  if (!drawing() || backend_->gone() != CG_NONE) return;
  if (stop) {
    backend_->finish(*this);
    restoresaved(SO_CONSOLE);
    stopself();
    continued = 0;
  } else {
    // A hang-up continues us too: a terminal that went is not taken.
    backend_->readkeys(keys_);
    if (backend_->gone() != CG_NONE) return lost();
  }
  if (!backend_->retake(stop)) {
    gone_ = CG_ERROR;
    detach();
  }
}

// A terminal that went leaves the door headless for good: its settings
// are put back as far as it still takes them, and the door goes on for
// the caller without it.
void Console::lost() {
  if (backend_ == nullptr || backend_->gone() == CG_NONE) return;
  gone_ = backend_->gone();
  detach();
}

size_t Console::waitfds(pollfd* fds) const {
  if (!drawing()) return 0;
  size_t n = 0;
  if (backend_->keyfd() >= 0) fds[n++] = pollfd{backend_->keyfd(), POLLIN, 0};
  if (backend_->framefd() >= 0) fds[n++] = pollfd{backend_->framefd(), POLLOUT, 0};
  return n;
}

void Console::pollkeys() {
  jobcontrol();
  if (!drawing()) return;
  const int64_t now = coarsens();
  if (now - keylook_ < KEY_LOOK_NS) return;
  keylook_ = now;
  backend_->readkeys(keys_);
  lost();
}

}  // namespace plat
