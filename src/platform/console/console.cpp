// The screen model of the text console: cells, text window, cursor and the
// current attribute, with the PC console's rules for writing a character.
// The terminal back end (terminal.cpp) only ever reads this model.
#include "platform/console/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "platform/line/fossil.h"
#include "platform/line/line.h"

namespace plat {

namespace {
constexpr int DEFAULT_ROWS = 25;
const Cell BLANK_CELL{};
}  // namespace

Console::Console(int rows)
    : rows_(rows < 1 ? DEFAULT_ROWS : rows),
      cells_(static_cast<size_t>(rows_) * CONSOLE_COLUMNS),
      wb_(rows_) {
  resetrows();
}

Console::~Console() { detach(); }

void Console::resetrows() {
  row_.resize(static_cast<size_t>(rows_));
  for (size_t r = 0; r < row_.size(); ++r) row_[r] = &cells_[r * CONSOLE_COLUMNS];
}

Cell& Console::at(int col, int row) {
  return row_[static_cast<size_t>(row - 1)][col - 1];
}

void Console::window(int left, int top, int right, int bottom) {
  // As on the PC: a window that does not fit the screen is refused.
  if (left < 1 || top < 1 || right > CONSOLE_COLUMNS || bottom > rows_ || left > right ||
      top > bottom)
    return;
  wl_ = left;
  wt_ = top;
  wr_ = right;
  wb_ = bottom;
  cx_ = wl_;
  cy_ = wt_;
}

void Console::clrscr() {
  const size_t width = static_cast<size_t>(wr_ - wl_ + 1);
  for (int row = wt_; row <= wb_; ++row) std::fill_n(&at(wl_, row), width, Cell{' ', attr_});
  cx_ = wl_;
  cy_ = wt_;
}

void Console::clreol() {
  if (cx_ <= wr_) std::fill_n(&at(cx_, cy_), static_cast<size_t>(wr_ - cx_ + 1), Cell{' ', attr_});
}

int Console::wherex() const { return cx_ - wl_ + 1; }
int Console::wherey() const { return cy_ - wt_ + 1; }

void Console::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > wr_ - wl_ + 1 || y > wb_ - wt_ + 1) return;
  cx_ = wl_ + x - 1;
  cy_ = wt_ + y - 1;
}

void Console::textcolor(int fg) {
  attr_ = static_cast<uint8_t>((attr_ & 0xF0) | (fg & 0x0F));
}

void Console::textbackground(int bg) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((bg & 0x07) << 4));
}

void Console::scrollup() {
  // The door scrolls once a line: a window as wide as the screen moves
  // its rows' places, one narrower its cells.
  const size_t width = static_cast<size_t>(wr_ - wl_ + 1);
  if (width == CONSOLE_COLUMNS) {
    std::rotate(row_.begin() + (wt_ - 1), row_.begin() + wt_, row_.begin() + wb_);
  } else {
    for (int row = wt_; row < wb_; ++row) std::copy_n(&at(wl_, row + 1), width, &at(wl_, row));
  }
  std::fill_n(&at(wl_, wb_), width, Cell{' ', attr_});
}

void Console::putch(int c) {
  switch (c & 0xFF) {
    case '\a':
      ++bells_;
      return;
    case '\b':
      if (cx_ > wl_) --cx_;
      return;
    case '\r':
      cx_ = wl_;
      return;
    case '\n':
      ++cy_;
      break;
    default:
      at(cx_, cy_) = Cell{static_cast<uint8_t>(c & 0xFF), attr_};
      ++cx_;
      break;
  }
  // The PC console wraps as soon as the last column is written.
  if (cx_ > wr_) {
    cx_ = wl_;
    ++cy_;
  }
  if (cy_ > wb_) {
    scrollup();
    cy_ = wb_;
  }
}

void Console::putrow(int row, const char* text, uint8_t attr) {
  if (row < 1 || row > rows_) return;
  for (int col = 1; col <= CONSOLE_COLUMNS; ++col) {
    const uint8_t ch = *text != '\0' ? static_cast<uint8_t>(*text++) : ' ';
    at(col, row) = Cell{ch, attr};
  }
}

namespace {
// The characters putch acts on instead of drawing them; all lie at or
// below CR, so a drawn character costs one comparison.
bool putchcontrol(uint8_t c) { return c <= '\r' && (c == '\a' || c == '\b' || c == '\r' || c == '\n'); }
}  // namespace

void Console::putrun(const uint8_t* text, size_t n) {
  const uint8_t* const end = text + n;
  while (text < end) {
    // Drawn characters short of the window's right edge go in one stretch;
    // a control, and the character that wraps, go through putch.
    const size_t room = static_cast<size_t>(wr_ - cx_);
    const uint8_t* const stop = text + (static_cast<size_t>(end - text) < room ? end - text : room);
    Cell* cell = &at(cx_, cy_);
    const uint8_t* p = text;
    for (; p < stop && !putchcontrol(*p); ++p) *cell++ = Cell{*p, attr_};
    cx_ += static_cast<int>(p - text);
    text = p;
    if (text < end) putch(*text++);
  }
}

const Cell& Console::cell(int col, int row) const {
  if (col < 1 || col > CONSOLE_COLUMNS || row < 1 || row > rows_) return BLANK_CELL;
  return row_[static_cast<size_t>(row - 1)][col - 1];
}

void Console::pushkeys(const std::vector<uint8_t>& bytes) {
  keys_.insert(keys_.end(), bytes.begin(), bytes.end());
}

bool Console::kbhit() {
  pollkeys();
  return !keys_.empty();
}

int Console::getch() {
  pollkeys();
  if (keys_.empty()) return -1;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

uint8_t Console::takeextended(const uint8_t* scans, size_t n) {
  pollkeys();
  size_t i = 0;
  while (i < keys_.size()) {
    if (keys_[i] != 0) {
      ++i;
      continue;
    }
    // A lone 0 is the start of a key whose scan code is still to come.
    if (i + 1 == keys_.size()) break;
    const uint8_t scan = keys_[i + 1];
    for (size_t k = 0; k < n; ++k) {
      if (scans[k] != scan) continue;
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i),
                  keys_.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return scan;
    }
    i += 2;
  }
  return 0;
}

void Console::resize(int rows) {
  if (backend_ != nullptr || rows < 1) return;
  rows_ = rows;
  cells_.assign(static_cast<size_t>(rows_) * CONSOLE_COLUMNS, Cell{});
  resetrows();
  wl_ = 1;
  wt_ = 1;
  wr_ = CONSOLE_COLUMNS;
  wb_ = rows_;
  cx_ = 1;
  cy_ = 1;
}

namespace {
Console* current = nullptr;

// The device of a descriptor when it is a character device, else 0.
dev_t chardevice(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return st.st_rdev;
}
}  // namespace

Console& console() {
  static Console own;
  return current != nullptr ? *current : own;
}

void setconsole(Console* c) { current = c; }

bool attachsysop() {
  if (callerOnStdio()) return false;
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return false;
  // A caller on a tty that is also our standard input must never see the
  // sysop's drawing or lose its keys to the sysop's keyboard.
  dev_t line = chardevice(fossil().fd());
  if (line != 0 && line == chardevice(STDIN_FILENO)) return false;
  return console().attach(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace plat
