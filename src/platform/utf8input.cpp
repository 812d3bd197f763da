// The caller's UTF-8 input decoded into code page 437. See utf8input.h.
#include "platform/utf8input.h"

#include "platform/cp437.h"

namespace plat {

namespace {

constexpr uint8_t CONT_LOW = 0x80;   // the continuation bytes: 10xxxxxx
constexpr uint8_t CONT_HIGH = 0xBF;

}  // namespace

void Utf8Decoder::start(Charset charset) {
  on_ = charset == CS_UTF8;
  state_ = U8_CHAR;
  owed_ = 0;
}

// A lead byte starts a sequence: how many bytes follow, and the range of
// the first of them (the rest lie in 80..BF). The narrow ranges after E0,
// ED, F0 and F4 are what keep out overlong forms, surrogates and code
// points above U+10FFFF. False for a byte that starts no sequence.
bool Utf8Decoder::lead(uint8_t b) {
  low_ = CONT_LOW;
  high_ = CONT_HIGH;
  if (b >= 0xC2 && b <= 0xDF) {
    owed_ = 1;
    code_ = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    owed_ = 2;
    code_ = b & 0x0Fu;
    if (b == 0xE0) low_ = 0xA0;
    if (b == 0xED) high_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    owed_ = 3;
    code_ = b & 0x07u;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;
  } else {
    return false;  // a continuation byte, C0, C1 or F5 to FF
  }
  return true;
}

size_t Utf8Decoder::input(uint8_t* buf, size_t n) {
  if (!on_) return n;
  size_t kept = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t b = buf[i];
    switch (state_) {
      case U8_CHAR:
        if (b < 0x80) {
          buf[kept++] = b;
        } else if (lead(b)) {
          state_ = U8_TAIL;
        }
        ++i;
        break;
      case U8_TAIL:
        if (b < low_ || b > high_) {
          // Cut short: what came of the sequence is dropped, and the byte
          // is judged again as the first of what follows.
          state_ = U8_CHAR;
          break;
        }
        ++i;
        code_ = code_ << 6 | (b & 0x3Fu);
        low_ = CONT_LOW;
        high_ = CONT_HIGH;
        if (--owed_ > 0) break;
        state_ = U8_CHAR;
        if (const int ch = cp437fromunicode(code_); ch >= 0) buf[kept++] = static_cast<uint8_t>(ch);
        break;
    }
  }
  return kept;
}

}  // namespace plat
