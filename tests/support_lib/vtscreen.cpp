// The test terminal. See vtscreen.h.
#include "support_lib/vtscreen.h"

#include <algorithm>
#include <cstdlib>

namespace e2e {

namespace {

constexpr char32_t BLANK = U' ';
constexpr char32_t BAD = 0xFFFD;

// The DEC special graphics for 0x5F to 0x7E.
constexpr char32_t DECGRAPHICS[32] = {
    U' ',    U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

// Appends the UTF-8 form of one cell in one to four bytes. U+2500 takes the three-byte branch:
// 0xE0 | 2, 0x80 | 0x14, 0x80 | 0, giving E2 94 80.
void utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// altgrid_ is copied from maingrid_, and members initialise in the order the class declares them,
// so maingrid_ has to be declared first.
VtScreen::VtScreen(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      maingrid_(static_cast<size_t>(rows), std::u32string(static_cast<size_t>(cols), BLANK)),
      altgrid_(maingrid_) {}

// Columns and rows count from 1 here, while x_ and y_ count from 0. A position off the screen
// reads as blank.
char32_t VtScreen::at(int col, int row) const {
  if (col < 1 || row < 1 || col > cols_ || row > rows_) return BLANK;
  return grid()[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
}

std::string VtScreen::row(int r) const { return cells(1, r, cols_); }

// n counts cells, not bytes. A span past the right edge is padded by at(): cells(79, 1, 4) on 80
// columns gives two real cells and two blanks.
std::string VtScreen::cells(int col, int row, int n) const {
  std::string out;
  for (int c = col; c < col + n; ++c) utf8(at(c, row), out);
  return out;
}

std::string VtScreen::text() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) out += '\n';
    out += row(r);
  }
  return out;
}

// Both grids take the new size, but only the one in use scrolls to keep the cursor's row. With y_
// at 24 and 20 rows wanted, drop is 5: the top five rows go and y_ becomes 19. Lines are cut or
// padded on the right, not rewrapped.
void VtScreen::resize(int rows, int cols) {
  for (Grid* g : {&maingrid_, &altgrid_}) {
    // Rows leave at the top while the cursor would fall off the bottom.
    if (g == &grid() && y_ >= rows) {
      const int drop = y_ - rows + 1;
      g->erase(g->begin(), g->begin() + drop);
      y_ -= drop;
    }
    g->resize(static_cast<size_t>(rows), std::u32string(static_cast<size_t>(cols), BLANK));
    for (auto& line : *g) line.resize(static_cast<size_t>(cols), BLANK);
  }
  rows_ = rows;
  cols_ = cols;
  x_ = std::min(x_, cols_ - 1);
  y_ = std::min(y_, rows_ - 1);
  wrapnext_ = false;
}

// Moves down without touching the column. On the last row the top line is discarded and a blank
// one added, so the grid's height stays rows_ and y_ stays put.
void VtScreen::linefeed() {
  if (y_ < rows_ - 1) {
    ++y_;
    return;
  }
  Grid& g = grid();
  g.erase(g.begin());
  g.push_back(std::u32string(static_cast<size_t>(cols_), BLANK));
}

void VtScreen::put(char32_t c) {
  const bool graphics = shifted_ ? g1graphics_ : g0graphics_;
  if (graphics && c >= 0x5F && c <= 0x7E) c = DECGRAPHICS[c - 0x5F];
  if (wrapnext_ && autowrap_) {
    x_ = 0;
    linefeed();
  }
  wrapnext_ = false;
  if (insert_) insertblanks(1);
  grid()[static_cast<size_t>(y_)][static_cast<size_t>(x_)] = c;
  if (x_ < cols_ - 1)
    ++x_;
  else
    wrapnext_ = true;
}

void VtScreen::insertblanks(int n) {
  std::u32string& line = grid()[static_cast<size_t>(y_)];
  const size_t at = static_cast<size_t>(x_);
  line.insert(at, std::min(static_cast<size_t>(n), line.size() - at), BLANK);
  line.resize(static_cast<size_t>(cols_));
}

// Both ends are included and count from 0. The range runs in reading order: from fromx on the
// first row, up to tox on the last, and whole rows between. The cursor does not move.
void VtScreen::erase(int fromx, int fromy, int tox, int toy) {
  for (int y = fromy; y <= toy; ++y)
    for (int x = (y == fromy ? fromx : 0); x <= (y == toy ? tox : cols_ - 1); ++x)
      grid()[static_cast<size_t>(y)][static_cast<size_t>(x)] = BLANK;
}

// Field i of the parameters, after any leading private mark. A missing or empty field gives dflt,
// but a written 0 is returned as 0: for "5;;7" with dflt 1, fields 0 to 3 give 5, 1, 7, 1.
int VtScreen::param(size_t i, int dflt) const {
  size_t start = 0;
  std::string p = params_;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '!')) p.erase(0, 1);
  for (size_t k = 0; k < i; ++k) {
    start = p.find(';', start);
    if (start == std::string::npos) return dflt;
    ++start;
  }
  size_t end = p.find(';', start);
  const std::string field = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (field.empty()) return dflt;
  return std::atoi(field.c_str());
}

void VtScreen::csi(char final) {
  const bool priv = !params_.empty() && params_[0] == '?';
  const int n = std::max(param(0, 1), 1);
  switch (final) {
    case 'H':
    case 'f':
      y_ = std::clamp(std::max(param(0, 1), 1) - 1, 0, rows_ - 1);
      x_ = std::clamp(std::max(param(1, 1), 1) - 1, 0, cols_ - 1);
      break;
    case 'A':
      y_ = std::max(y_ - n, 0);
      break;
    case 'B':
      y_ = std::min(y_ + n, rows_ - 1);
      break;
    case 'C':
      x_ = std::min(x_ + n, cols_ - 1);
      break;
    case 'D':
      x_ = std::max(x_ - n, 0);
      break;
    case 'G':
      x_ = std::clamp(n - 1, 0, cols_ - 1);
      break;
    case 'd':
      y_ = std::clamp(n - 1, 0, rows_ - 1);
      break;
    case '@':
      insertblanks(n);
      break;
    case 'J':
      switch (param(0, 0)) {
        case 0: erase(x_, y_, cols_ - 1, rows_ - 1); break;
        case 1: erase(0, 0, x_, y_); break;
        default: erase(0, 0, cols_ - 1, rows_ - 1); break;
      }
      break;
    case 'K':
      switch (param(0, 0)) {
        case 0: erase(x_, y_, cols_ - 1, y_); break;
        case 1: erase(0, y_, x_, y_); break;
        default: erase(0, y_, cols_ - 1, y_); break;
      }
      break;
    case 'h':
    case 'l': {
      const bool on = final == 'h';
      if (!priv) {
        if (param(0, 0) == 4) insert_ = on;
        if (param(0, 0) == 20) newline_ = on;
        break;
      }
      for (size_t i = 0;; ++i) {
        const int mode = param(i, -1);
        if (mode < 0) break;
        if (mode == 7) autowrap_ = on;
        if (mode == 1049 && on != alt_) {
          if (on) {
            savedx_ = x_;
            savedy_ = y_;
            alt_ = true;
            erase(0, 0, cols_ - 1, rows_ - 1);
          } else {
            alt_ = false;
            x_ = savedx_;
            y_ = savedy_;
          }
        }
      }
      break;
    }
    default:
      break;  // colours, titles and the rest change no text
  }
  wrapnext_ = false;
}

// Takes the output byte by byte. state_, params_, need_ and cp_ outlive the call, so an escape
// sequence or UTF-8 character split between two reads is resumed by the next.
void VtScreen::feed(const std::string& bytes) {
  for (unsigned char b : bytes) {
    switch (state_) {
      case GROUND:
        if (need_ > 0) {
          if ((b & 0xC0) == 0x80) {
            cp_ = cp_ << 6 | (b & 0x3F);
            if (--need_ == 0) put(cp_);
            continue;
          }
          // A character cut short shows as one U+FFFD, and the byte that broke it is then handled
          // on its own: E2 94 'A' gives U+FFFD and 'A'.
          need_ = 0;
          put(BAD);
        }
        if (b == 0x1B) {
          state_ = ESCAPE;
        } else if (b == '\a') {
          ++bells_;
        } else if (b == '\b') {
          if (x_ > 0) --x_;
          wrapnext_ = false;
        } else if (b == '\r') {
          x_ = 0;
          wrapnext_ = false;
        } else if (b == '\n' || b == 0x0B || b == 0x0C) {
          linefeed();
          if (newline_) x_ = 0;
          wrapnext_ = false;
        } else if (b == '\t') {
          // Stops are every eight columns: x_ 3 goes to 8, and 8 to 16. Cells passed over keep
          // their contents.
          x_ = std::min((x_ / 8 + 1) * 8, cols_ - 1);
        } else if (b == 0x0E) {
          shifted_ = true;
        } else if (b == 0x0F) {
          shifted_ = false;
        } else if (b < 0x20 || b == 0x7F) {
          // other controls do nothing
        } else if (b < 0x80) {
          put(b);
        } else if ((b & 0xE0) == 0xC0) {
          cp_ = b & 0x1F;
          need_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          cp_ = b & 0x0F;
          need_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          cp_ = b & 0x07;
          need_ = 3;
        } else {
          put(BAD);
        }
        break;
      case ESCAPE:
        // Single-byte and unknown escapes end here; the branches that need more bytes set their
        // own state afterwards.
        state_ = GROUND;
        if (b == '[') {
          params_.clear();
          state_ = CSI;
        } else if (b == ']') {
          state_ = OSC;
        } else if (b == '(' || b == ')') {
          // Remembers which set the next byte defines: '(' for G0, ')' for G1. put() picks between
          // them by shifted_.
          charsetslot_ = static_cast<char>(b);
          state_ = CHARSET;
        } else if (b == '7') {
          savedx_ = x_;
          savedy_ = y_;
        } else if (b == '8') {
          x_ = savedx_;
          y_ = savedy_;
        } else if (b == 'M') {
          if (y_ > 0) --y_;
        } else if (b == 'c') {
          *this = VtScreen(rows_, cols_);
        }
        break;
      case CSI:
        if (b == 0x1B) {
          state_ = ESCAPE;  // an ESC cancels the sequence and starts another
        } else if (b >= 0x40 && b <= 0x7E) {
          csi(static_cast<char>(b));
          state_ = GROUND;
        } else {
          params_ += static_cast<char>(b);
        }
        break;
      case OSC:
        if (b == '\a') state_ = GROUND;
        if (b == 0x1B) state_ = OSC_ESC;
        break;
      case OSC_ESC:
        // Only ESC and a backslash end the string this way; after another byte the text goes on
        // being discarded.
        state_ = b == '\\' ? GROUND : OSC;
        break;
      case CHARSET:
        (charsetslot_ == '(' ? g0graphics_ : g1graphics_) = b == '0';
        state_ = GROUND;
        break;
    }
  }
}

}  // namespace e2e
