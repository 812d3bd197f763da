// The terminal back end of the text console: the sysop's terminal in raw
// mode, the screen model drawn on it, and its keys decoded into DOS key
// bytes.
//
// Drawing keeps a copy of what the terminal shows and sends only the cells
// that differ, in one write per flush: cursor moves, SGR colours mapped
// from the PC attribute (bright foregrounds as 90-97), CP437 as UTF-8, and
// finally the cursor where the model has it. Autowrap is off while we
// draw, so the last column never scrolls the terminal.
//
// Keys: a small decoder over the bytes the terminal sends. ESC and a
// letter is Alt+letter (0, scan code); CSI and SS3 sequences are the
// cursor, editing and function keys; an ESC that nothing follows within
// ESC_HOLD_MS is the ESC key. The decoder never blocks for that: it holds
// the ESC and lets it go on the first look after the time has passed.
//
// The terminal's settings are saved once and restored by detach() and by
// a cleanup that runs on every way out, signals included; that restore is
// kept async-signal-safe (a fixed reset string and tcsetattr).
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ansicodes.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace plat {

namespace {

constexpr int DEL = 0x7F;
constexpr int BACKSPACE = 8;
constexpr unsigned ESC_HOLD_MS = 50;
constexpr int DEFAULT_ROWS = 25;
constexpr size_t CSI_PARAM_MAX = 16;
constexpr size_t READ_CHUNK = 256;

// Scan codes of the extended keys.
constexpr uint8_t SC_F1 = 0x3B, SC_F2 = 0x3C, SC_F3 = 0x3D, SC_F4 = 0x3E, SC_F5 = 0x3F;
constexpr uint8_t SC_F6 = 0x40, SC_F7 = 0x41, SC_F8 = 0x42, SC_F9 = 0x43, SC_F10 = 0x44;
constexpr uint8_t SC_F11 = 0x85, SC_F12 = 0x86;
constexpr uint8_t SC_HOME = 0x47, SC_UP = 0x48, SC_PGUP = 0x49, SC_LEFT = 0x4B;
constexpr uint8_t SC_RIGHT = 0x4D, SC_END = 0x4F, SC_DOWN = 0x50, SC_PGDN = 0x51;
constexpr uint8_t SC_INS = 0x52, SC_DEL = 0x53, SC_BACKTAB = 0x0F;

// Alt+letter scan codes, a to z: the PC keyboard's rows Q..P, A..L, Z..M.
constexpr uint8_t ALT_SCAN[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// The restore, reachable from a signal handler: nothing here allocates.
volatile sig_atomic_t rawactive = 0;
int rawfd = -1;
int resetfd = -1;
struct termios savedmode;
char resetseq[64];
size_t resetlen = 0;
bool registered = false;

void restoreterminal() {
  if (rawactive == 0) return;
  rawactive = 0;
  size_t done = 0;
  while (done < resetlen) {
    ssize_t n = ::write(resetfd, resetseq + done, resetlen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  tcsetattr(rawfd, TCSANOW, &savedmode);
}

uint64_t nowms() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

class ConsoleBackend {
public:
  ConsoleBackend(int infd, int outfd) : in_(infd), out_(outfd) {}

  int keyfd() const { return inputdead_ ? -1 : in_; }
  int keywait() const;
  void readkeys(std::deque<uint8_t>& keys);
  void draw(Console& con);

private:
  enum KeyState : int16_t { KD_NORMAL, KD_ESCAPE, KD_CSI, KD_CSIBRACKET, KD_SS3 };

  void feed(uint8_t b, std::deque<uint8_t>& keys);
  void expire(std::deque<uint8_t>& keys);
  void csikey(uint8_t final, std::deque<uint8_t>& keys);
  static void extended(uint8_t scan, std::deque<uint8_t>& keys) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  static void plain(uint8_t b, std::deque<uint8_t>& keys) {
    // The terminal's Backspace key sends DEL; the sysop's Backspace erases.
    keys.push_back(b == DEL ? BACKSPACE : b);
  }

  int in_;
  int out_;
  bool inputdead_ = false;
  KeyState state_ = KD_NORMAL;
  std::string params_;
  uint64_t escat_ = 0;

  // What the terminal shows: ch | attr << 8, or -1 when unknown.
  std::vector<int> shown_;
  int shownx_ = -1, showny_ = -1;
};

int ConsoleBackend::keywait() const {
  if (state_ == KD_NORMAL) return -1;
  uint64_t since = nowms() - escat_;
  return since >= ESC_HOLD_MS ? 0 : static_cast<int>(ESC_HOLD_MS - since);
}

void ConsoleBackend::readkeys(std::deque<uint8_t>& keys) {
  while (!inputdead_) {
    struct pollfd p {in_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if ((p.revents & POLLIN) == 0) {
      // Hung up or invalid: no more local keys, and nothing to poll on.
      inputdead_ = true;
      break;
    }
    uint8_t buf[READ_CHUNK];
    ssize_t n = ::read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      inputdead_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) feed(buf[i], keys);
  }
  if (state_ != KD_NORMAL && nowms() - escat_ >= ESC_HOLD_MS) expire(keys);
}

void ConsoleBackend::feed(uint8_t b, std::deque<uint8_t>& keys) {
  switch (state_) {
    case KD_NORMAL:
      if (b == ESC) {
        state_ = KD_ESCAPE;
        escat_ = nowms();
      } else {
        plain(b, keys);
      }
      break;
    case KD_ESCAPE:
      if (b == '[') {
        params_.clear();
        state_ = KD_CSI;
      } else if (b == 'O') {
        state_ = KD_SS3;
      } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
        extended(ALT_SCAN[(b | 0x20) - 'a'], keys);
        state_ = KD_NORMAL;
      } else if (b == ESC) {
        // The first ESC stood alone; the second may start a sequence.
        keys.push_back(ESC);
        escat_ = nowms();
      } else {
        keys.push_back(ESC);
        state_ = KD_NORMAL;
        feed(b, keys);
      }
      break;
    case KD_CSI:
      if (b >= 0x30 && b <= 0x3F) {
        if (params_.size() < CSI_PARAM_MAX) params_ += static_cast<char>(b);
      } else if (b >= 0x20 && b <= 0x2F) {
        // Intermediate bytes: no key of ours has them; wait for the final.
      } else if (b == '[' && params_.empty()) {
        state_ = KD_CSIBRACKET;  // the Linux console's F1 to F5
      } else if (b >= 0x40 && b <= 0x7E) {
        csikey(b, keys);
        state_ = KD_NORMAL;
      } else {
        // A control byte breaks the sequence; the byte is a key of its own.
        state_ = KD_NORMAL;
        feed(b, keys);
      }
      break;
    case KD_CSIBRACKET:
      if (b >= 'A' && b <= 'E') extended(static_cast<uint8_t>(SC_F1 + (b - 'A')), keys);
      state_ = KD_NORMAL;
      break;
    case KD_SS3:
      switch (b) {
        case 'P': extended(SC_F1, keys); break;
        case 'Q': extended(SC_F2, keys); break;
        case 'R': extended(SC_F3, keys); break;
        case 'S': extended(SC_F4, keys); break;
        case 'A': extended(SC_UP, keys); break;
        case 'B': extended(SC_DOWN, keys); break;
        case 'C': extended(SC_RIGHT, keys); break;
        case 'D': extended(SC_LEFT, keys); break;
        case 'H': extended(SC_HOME, keys); break;
        case 'F': extended(SC_END, keys); break;
        case 'M': keys.push_back('\r'); break;  // keypad Enter
        default: break;
      }
      state_ = KD_NORMAL;
      break;
  }
}

// Nothing followed in time: what was held is typed keys, not a sequence.
void ConsoleBackend::expire(std::deque<uint8_t>& keys) {
  switch (state_) {
    case KD_NORMAL:
      break;
    case KD_ESCAPE:
      keys.push_back(ESC);
      break;
    case KD_CSI:
      keys.push_back(ESC);
      keys.push_back('[');
      for (char c : params_) keys.push_back(static_cast<uint8_t>(c));
      break;
    case KD_CSIBRACKET:
      keys.push_back(ESC);
      keys.push_back('[');
      keys.push_back('[');
      break;
    case KD_SS3:
      extended(ALT_SCAN['o' - 'a'], keys);  // ESC O is Alt+Shift+O
      break;
  }
  state_ = KD_NORMAL;
}

void ConsoleBackend::csikey(uint8_t final, std::deque<uint8_t>& keys) {
  // Modifier parameters (ESC[1;5A) are dropped: the key is the same key.
  switch (final) {
    case 'A': extended(SC_UP, keys); return;
    case 'B': extended(SC_DOWN, keys); return;
    case 'C': extended(SC_RIGHT, keys); return;
    case 'D': extended(SC_LEFT, keys); return;
    case 'H': extended(SC_HOME, keys); return;
    case 'F': extended(SC_END, keys); return;
    case 'P': extended(SC_F1, keys); return;
    case 'Q': extended(SC_F2, keys); return;
    case 'R': extended(SC_F3, keys); return;
    case 'S': extended(SC_F4, keys); return;
    case 'Z': extended(SC_BACKTAB, keys); return;
    case '~': break;
    default: return;  // a sequence we have no key for
  }
  int n = 0;
  for (char c : params_) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1: case 7: extended(SC_HOME, keys); break;
    case 2: extended(SC_INS, keys); break;
    case 3: extended(SC_DEL, keys); break;
    case 4: case 8: extended(SC_END, keys); break;
    case 5: extended(SC_PGUP, keys); break;
    case 6: extended(SC_PGDN, keys); break;
    case 11: extended(SC_F1, keys); break;
    case 12: extended(SC_F2, keys); break;
    case 13: extended(SC_F3, keys); break;
    case 14: extended(SC_F4, keys); break;
    case 15: extended(SC_F5, keys); break;
    case 17: extended(SC_F6, keys); break;
    case 18: extended(SC_F7, keys); break;
    case 19: extended(SC_F8, keys); break;
    case 20: extended(SC_F9, keys); break;
    case 21: extended(SC_F10, keys); break;
    case 23: extended(SC_F11, keys); break;
    case 24: extended(SC_F12, keys); break;
    default: break;
  }
}

void ConsoleBackend::draw(Console& con) {
  const int rows = con.rows();
  std::string out;
  if (shown_.size() != static_cast<size_t>(rows) * CONSOLE_COLUMNS) {
    shown_.assign(static_cast<size_t>(rows) * CONSOLE_COLUMNS, -1);
    out += "\x1b[?7l\x1b[0m\x1b[2J";
    shownx_ = showny_ = -1;
  }
  int tx = -1, ty = -1;  // where the terminal's cursor is while we draw
  int tattr = -1;
  char seq[32];
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= CONSOLE_COLUMNS; ++col) {
      const Cell& c = con.cell(col, row);
      int v = c.ch | (c.attr << 8);
      int& shown = shown_[static_cast<size_t>(row - 1) * CONSOLE_COLUMNS + static_cast<size_t>(col - 1)];
      if (shown == v) continue;
      shown = v;
      if (tx != col || ty != row) {
        std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
        out += seq;
      }
      if (tattr != c.attr) {
        int fg = c.attr & 0x0F;
        int bg = (c.attr >> 4) & 0x07;
        std::snprintf(seq, sizeof seq, "\x1b[0;%d;%dm",
                      (fg & 8 ? 90 : 30) + PC_TO_ANSI[fg & 7], 40 + PC_TO_ANSI[bg]);
        out += seq;
        tattr = c.attr;
      }
      char utf8[4];
      out.append(utf8, cp437toutf8(c.ch, utf8));
      tx = col + 1;
      ty = row;
    }
  }
  for (unsigned i = 0; i < con.bells_; ++i) out += '\a';
  if (!out.empty() || shownx_ != con.cursorcol() || showny_ != con.cursorrow()) {
    std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", con.cursorrow(), con.cursorcol());
    out += seq;
    shownx_ = con.cursorcol();
    showny_ = con.cursorrow();
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(out_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal that is gone takes no drawing
    done += static_cast<size_t>(n);
  }
}

// --- the Console members that reach the back end ---------------------------

bool Console::attach(int infd, int outfd) {
  detach();
  if (rawactive != 0) return false;  // another console holds the terminal
  if (isatty(infd) != 1 || isatty(outfd) != 1) return false;
  if (tcgetattr(infd, &savedmode) != 0) return false;

  struct winsize ws {};
  int rows = DEFAULT_ROWS;
  if (ioctl(outfd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) rows = ws.ws_row;
  resize(rows);

  struct termios raw = savedmode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  rawfd = infd;
  resetfd = outfd;
  int len = std::snprintf(resetseq, sizeof resetseq, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[%d;1H\r\n", rows);
  resetlen = len > 0 ? static_cast<size_t>(len) : 0;
  if (tcsetattr(infd, TCSANOW, &raw) != 0) return false;
  rawactive = 1;
  if (!registered) {
    registered = true;
    atcleanup(restoreterminal);
  }
  backend_ = new ConsoleBackend(infd, outfd);
  return true;
}

void Console::detach() {
  if (backend_ == nullptr) return;
  // The sysop sees the last screen before the terminal is handed back.
  if (rawactive != 0) backend_->draw(*this);
  bells_ = 0;
  restoreterminal();
  delete backend_;
  backend_ = nullptr;
}

// A restore behind our back (the way out, a signal) ends the drawing too.
bool Console::drawing() const { return backend_ != nullptr && rawactive != 0; }

int Console::keyfd() const { return drawing() ? backend_->keyfd() : -1; }

int Console::keywait() const { return drawing() ? backend_->keywait() : -1; }

void Console::flush() {
  if (drawing()) backend_->draw(*this);
  bells_ = 0;
}

void Console::pollkeys() {
  if (drawing()) backend_->readkeys(keys_);
}

}  // namespace plat
