#include "support_lib/vtscreen.h"

#include <cstdlib>

namespace e2e {

namespace {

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

VtScreen::VtScreen(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows * cols), U' ') {}

std::string VtScreen::row(int r) const {
  std::string out;
  if (r < 1 || r > rows_) return out;
  for (int c = 0; c < cols_; ++c) utf8(cells_[static_cast<size_t>((r - 1) * cols_ + c)], out);
  return out;
}

std::string VtScreen::text() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += row(r) + "\n";
  return out;
}

void VtScreen::clear(int fromrow, int fromcol, int torow, int tocol) {
  for (int r = fromrow; r <= torow; ++r)
    for (int c = (r == fromrow ? fromcol : 0); c <= (r == torow ? tocol : cols_ - 1); ++c)
      cells_[static_cast<size_t>(r * cols_ + c)] = U' ';
}

void VtScreen::linefeed() {
  pendingwrap_ = false;
  if (y_ < rows_ - 1) {
    ++y_;
    return;
  }
  cells_.erase(cells_.begin(), cells_.begin() + cols_);
  cells_.insert(cells_.end(), static_cast<size_t>(cols_), U' ');
}

void VtScreen::put(char32_t c) {
  if (pendingwrap_ && autowrap_) {
    x_ = 0;
    linefeed();
  }
  pendingwrap_ = false;
  cells_[static_cast<size_t>(y_ * cols_ + x_)] = c;
  if (x_ < cols_ - 1)
    ++x_;
  else
    pendingwrap_ = true;
}

int VtScreen::param(size_t i, int dflt) const {
  size_t start = 0;
  for (size_t k = 0; k < i; ++k) {
    start = params_.find(';', start);
    if (start == std::string::npos) return dflt;
    ++start;
  }
  if (start >= params_.size() || params_[start] == ';') return dflt;
  int v = std::atoi(params_.c_str() + start);
  return v == 0 ? dflt : v;
}

void VtScreen::csi(char final) {
  pendingwrap_ = false;
  auto clamp = [&] {
    if (x_ < 0) x_ = 0;
    if (x_ >= cols_) x_ = cols_ - 1;
    if (y_ < 0) y_ = 0;
    if (y_ >= rows_) y_ = rows_ - 1;
  };
  if (private_) {
    if (params_ == "7") autowrap_ = final == 'h';
    if (params_ == "1049" || params_ == "47" || params_ == "1047") clear(0, 0, rows_ - 1, cols_ - 1);
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      y_ = param(0, 1) - 1;
      x_ = param(1, 1) - 1;
      break;
    case 'A': y_ -= param(0, 1); break;
    case 'B': y_ += param(0, 1); break;
    case 'C': x_ += param(0, 1); break;
    case 'D': x_ -= param(0, 1); break;
    case 'G': x_ = param(0, 1) - 1; break;
    case 'd': y_ = param(0, 1) - 1; break;
    case 'J': {
      int mode = param(0, 0);
      if (mode == 2 || mode == 3) clear(0, 0, rows_ - 1, cols_ - 1);
      else if (mode == 0) clear(y_, x_, rows_ - 1, cols_ - 1);
      else clear(0, 0, y_, x_);
      break;
    }
    case 'K': {
      int mode = param(0, 0);
      if (mode == 0) clear(y_, x_, y_, cols_ - 1);
      else if (mode == 1) clear(y_, 0, y_, x_);
      else clear(y_, 0, y_, cols_ - 1);
      break;
    }
    case 'X':
      for (int i = 0; i < param(0, 1) && x_ + i < cols_; ++i)
        cells_[static_cast<size_t>(y_ * cols_ + x_ + i)] = U' ';
      break;
    default:
      break;  // colours, scroll regions and the rest move nothing here
  }
  clamp();
}

void VtScreen::lead(char32_t bits, int more) {
  code_ = bits;
  need_ = more;
  state_ = UTF8;
}

void VtScreen::escape(char c) {
  if (c == '7') {
    savedx_ = x_;
    savedy_ = y_;
  } else if (c == '8') {
    x_ = savedx_;
    y_ = savedy_;
  } else if (c == 'c') {
    clear(0, 0, rows_ - 1, cols_ - 1);
    x_ = y_ = 0;
  }
}

void VtScreen::feed(const std::string& bytes) {
  for (unsigned char b : bytes) {
    switch (state_) {
      case NORMAL:
        if (b == 0x1B) {
          state_ = ESCAPE;
        } else if (b == '\r') {
          x_ = 0;
          pendingwrap_ = false;
        } else if (b == '\n') {
          linefeed();
        } else if (b == '\b') {
          if (x_ > 0) --x_;
          pendingwrap_ = false;
        } else if (b == '\t') {
          x_ = (x_ / 8 + 1) * 8 < cols_ ? (x_ / 8 + 1) * 8 : cols_ - 1;
        } else if (b < 0x20 || b == 0x7F) {
          // bells and the other controls show nothing
        } else if (b < 0x80) {
          put(b);
        } else if ((b & 0xE0) == 0xC0) {
          lead(b & 0x1F, 1);
        } else if ((b & 0xF0) == 0xE0) {
          lead(b & 0x0F, 2);
        } else if ((b & 0xF8) == 0xF0) {
          lead(b & 0x07, 3);
        } else {
          put(U'\uFFFD');
        }
        break;
      case UTF8:
        code_ = code_ << 6 | (b & 0x3F);
        if (--need_ == 0) {
          put(code_);
          state_ = NORMAL;
        }
        break;
      case ESCAPE:
        if (b == '[') {
          params_.clear();
          private_ = false;
          state_ = CSI;
        } else if (b == '(' || b == ')') {
          state_ = CHARSET;
        } else {
          escape(static_cast<char>(b));
          state_ = NORMAL;
        }
        break;
      case CHARSET:
        state_ = NORMAL;
        break;
      case CSI:
        if (b == '?' || b == '>' || b == '=') {
          private_ = true;
        } else if ((b >= '0' && b <= '9') || b == ';') {
          params_ += static_cast<char>(b);
        } else if (b >= 0x40 && b <= 0x7E) {
          csi(static_cast<char>(b));
          state_ = NORMAL;
        }
        break;
    }
  }
}

}  // namespace e2e
