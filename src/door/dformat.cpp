#include "door/dformat.h"

#include <cstdio>
#include <cstring>

#include "support/decimal.h"

namespace {

// Widths past this are left to vsnprintf.
constexpr int WIDTH_DIGITS_MAX = 3;

// Whether every conversion of the format is one done here: '%', an
// optional '-', a width that does not start with 0, and s, d or c; or %%.
bool ownformat(const char* f) {
  for (; *f != '\0'; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == '%') continue;
    if (*f == '-') ++f;
    if (*f == '0') return false;
    int digits = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
      if (++digits > WIDTH_DIGITS_MAX) return false;
    if (*f != 's' && *f != 'd' && *f != 'c') return false;
  }
  return true;
}

// The text being made: whatever does not fit is dropped, as vsnprintf
// drops it.
struct Text {
  char* at;
  char* last;  // room for the NUL

  void put(const char* s, size_t n) {
    const size_t left = static_cast<size_t>(last - at);
    if (n > left) n = left;
    std::memcpy(at, s, n);
    at += n;
  }
  void pad(int n) {
    for (; n > 0 && at < last; --n) *at++ = ' ';
  }
  void field(const char* s, size_t n, int width, bool left) {
    const int blanks = width - static_cast<int>(n);
    if (!left) pad(blanks);
    put(s, n);
    if (left) pad(blanks);
  }
};

}  // namespace

size_t dformat(char* out, size_t room, const char* format, va_list args) {
  if (!ownformat(format)) {
    // The length written, not strlen: a %c of NUL is a byte of the text.
    const int n = std::vsnprintf(out, room, format, args);
    if (n < 0) {
      out[0] = '\0';
      return 0;
    }
    return static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
  }
  Text text{out, out + room - 1};
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      const char* plain = f;
      while (f[1] != '\0' && f[1] != '%') ++f;
      text.put(plain, static_cast<size_t>(f - plain + 1));
      continue;
    }
    ++f;
    if (*f == '%') {
      text.put(f, 1);
      continue;
    }
    const bool left = *f == '-';
    if (left) ++f;
    int width = 0;
    for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + (*f - '0');
    switch (*f) {
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) s = "(null)";
        text.field(s, std::strlen(s), width, left);
        break;
      }
      case 'd': {
        char digits[DECIMAL_ROOM];
        char* const end = digits + sizeof digits;
        const char* start = decimalbefore(va_arg(args, int), end);
        text.field(start, static_cast<size_t>(end - start), width, left);
        break;
      }
      default: {  // 'c'
        const char c = static_cast<char>(va_arg(args, int));
        text.field(&c, 1, width, left);
        break;
      }
    }
  }
  *text.at = '\0';
  return static_cast<size_t>(text.at - out);
}
