// The sysop's character set into code page 437. See inputcharset.h.
#include "platform/line/inputcharset.h"

#include "platform/line/cp437.h"

namespace plat {

namespace {

constexpr uint8_t HIGH_BIT = 0x80;
constexpr char32_t UNICODE_LAST = 0x10FFFF;
constexpr char32_t SURROGATE_FIRST = 0xD800;
constexpr char32_t SURROGATE_LAST = 0xDFFF;

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

InputDecoder::InputDecoder(const UpperHalf& upper) : utf8_(false), upper_(upper) {}

InputDecoder InputDecoder::latin1() {
  UpperHalf upper;
  for (size_t i = 0; i < upper.size(); ++i) upper[i] = static_cast<char32_t>(HIGH_BIT + i);
  return InputDecoder(upper);
}

void InputDecoder::character(char32_t u, uint8_t* out, size_t& w) {
  if (u < HIGH_BIT) {
    out[w++] = static_cast<uint8_t>(u);
    return;
  }
  int ch = cp437fromunicode(u);
  if (ch >= 0) out[w++] = static_cast<uint8_t>(ch);
}

size_t InputDecoder::input(const uint8_t* in, size_t n, uint8_t* out) {
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    if (utf8_) {
      feed(in[i], out, w);
    } else if (in[i] < HIGH_BIT) {
      out[w++] = in[i];
    } else {
      ++eightbit_;
      character(upper_[in[i] - HIGH_BIT], out, w);
    }
  }
  return w;
}

void InputDecoder::feed(uint8_t b, uint8_t* out, size_t& w) {
  switch (state_) {
    case IN_NEXT:
      if (b < HIGH_BIT) {
        out[w++] = b;
      } else if (b >= 0xC0 && b <= 0xDF) {
        start(b & 0x1F, 1, 0x80);
      } else if (b >= 0xE0 && b <= 0xEF) {
        start(b & 0x0F, 2, 0x800);
      } else if (b >= 0xF0 && b <= 0xF7) {
        start(b & 0x07, 3, 0x10000);
      } else {
        ++eightbit_;  // a stray continuation byte, or no lead byte at all
      }
      break;
    case IN_SEQUENCE:
      if (!continuation(b)) {
        // Cut short: what came of it is dropped, the byte starts afresh.
        ++eightbit_;
        state_ = IN_NEXT;
        feed(b, out, w);
        break;
      }
      code_ = code_ << 6 | (b & 0x3F);
      if (--need_ > 0) break;
      state_ = IN_NEXT;
      if (code_ < least_ || code_ > UNICODE_LAST ||
          (code_ >= SURROGATE_FIRST && code_ <= SURROGATE_LAST))
        ++eightbit_;
      else
        character(code_, out, w);
      break;
  }
}

void InputDecoder::start(char32_t bits, unsigned more, char32_t least) {
  code_ = bits;
  need_ = more;
  least_ = least;
  state_ = IN_SEQUENCE;
}

}  // namespace plat
