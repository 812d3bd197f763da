// The terminal back end of the text console: the sysop's terminal in raw
// mode, the screen model drawn on it, and its keys through the key decoder
// (keydecoder.h) into DOS key bytes.
//
// Drawing keeps a copy of what the terminal shows and sends only the cells
// that differ, in one write per flush: cursor moves, SGR colours mapped
// from the PC attribute (bright foregrounds as 90-97), CP437 as UTF-8, and
// finally the cursor where the model has it. Autowrap is off while we
// draw, so the last column never scrolls the terminal.
//
// Keys: each read is decoded from the terminal's character set into CP437
// (inputcharset.h), then goes to the key decoder with the time it came; a
// lone ESC the key decoder holds is let go on the first look after its
// time has passed.
//
// The terminal's settings and the string that gives back its cursor and
// autowrap are in the line layer's registry (line.h): detach() puts them
// back, and so does every way out, signals included.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ansicodes.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/inputcharset.h"
#include "platform/keydecoder.h"
#include "platform/line.h"
#include "platform/sysoplocale.h"

namespace plat {

namespace {

constexpr int DEFAULT_ROWS = 25;
constexpr size_t READ_CHUNK = 256;

uint64_t nowms() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

class ConsoleBackend {
public:
  ConsoleBackend(int infd, int outfd) : in_(infd), out_(outfd), charset_(sysopinput()) {}

  int keyfd() const { return inputdead_ ? -1 : in_; }
  int keywait() const { return decoder_.wait(nowms()); }
  unsigned highkeys() const { return charset_.highchars(); }
  void readkeys(std::deque<uint8_t>& keys);
  void draw(Console& con);

private:
  int in_;
  int out_;
  bool inputdead_ = false;
  InputDecoder charset_;
  KeyDecoder decoder_;

  // What the terminal shows: ch | attr << 8, or -1 when unknown.
  std::vector<int> shown_;
  int shownx_ = -1, showny_ = -1;
};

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
    size_t len = charset_.input(buf, static_cast<size_t>(n), buf);
    decoder_.input(buf, len, nowms(), keys);
  }
  decoder_.release(nowms(), keys);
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
  if (holdssaved(SO_CONSOLE)) return false;  // another console holds the terminal
  if (isatty(infd) != 1 || isatty(outfd) != 1) return false;
  struct termios before {};
  if (tcgetattr(infd, &before) != 0) return false;

  struct winsize ws {};
  int rows = DEFAULT_ROWS;
  if (ioctl(outfd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) rows = ws.ws_row;
  resize(rows);

  struct termios raw = before;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  char reset[RESET_MAX];
  int len = std::snprintf(reset, sizeof reset, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[%d;1H\r\n", rows);
  if (!savetermios(SO_CONSOLE, infd, before)) return false;
  if (tcsetattr(infd, TCSANOW, &raw) != 0) {
    restoresaved(SO_CONSOLE);
    return false;
  }
  // Entered after the settings, so it is written first, while the terminal
  // is still raw: its bytes reach the terminal as they are.
  if (!savereset(SO_CONSOLE, outfd, reset, len > 0 ? static_cast<size_t>(len) : 0)) {
    restoresaved(SO_CONSOLE);
    return false;
  }
  backend_ = new ConsoleBackend(infd, outfd);
  return true;
}

void Console::detach() {
  if (backend_ == nullptr) return;
  // The sysop sees the last screen before the terminal is handed back.
  if (holdssaved(SO_CONSOLE)) backend_->draw(*this);
  bells_ = 0;
  restoresaved(SO_CONSOLE);
  delete backend_;
  backend_ = nullptr;
}

// A restore behind our back (the way out, a signal) ends the drawing too.
bool Console::drawing() const { return backend_ != nullptr && holdssaved(SO_CONSOLE); }

int Console::keyfd() const { return drawing() ? backend_->keyfd() : -1; }

int Console::keywait() const { return drawing() ? backend_->keywait() : -1; }

unsigned Console::highkeys() const { return drawing() ? backend_->highkeys() : 0; }

void Console::flush() {
  if (drawing()) backend_->draw(*this);
  bells_ = 0;
}

void Console::pollkeys() {
  if (drawing()) backend_->readkeys(keys_);
}

}  // namespace plat
