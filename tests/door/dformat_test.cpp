// The door's formatting gives what vsnprintf gives, for the conversions it
// does itself and for those it hands on.
#include "door/dformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

// The buffer after the call, and the length the call says it wrote.
struct Made {
  std::string out;
  size_t length;
  bool operator==(const Made&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Made& m) {
  return os << m.length << " of " << ::testing::PrintToString(m.out);
}

Made ours(size_t room, const char* format, ...) {
  Made m{std::string(room, '\x7f'), 0};
  va_list args;
  va_start(args, format);
  m.length = dformat(m.out.data(), room, format, args);
  va_end(args);
  return m;
}

// vsnprintf's text, and what of it fits the room.
Made libc(size_t room, const char* format, ...) {
  Made m{std::string(room, '\x7f'), 0};
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(m.out.data(), room, format, args);
  va_end(args);
  m.length = std::min(static_cast<size_t>(n), room - 1);
  return m;
}

// Each case formats the same arguments, a string, an int and a char, then
// the three again; a format takes them in that order, as many as it has.
struct Case {
  const char* format;
  const char* s;
  int d;
  int c;
};

const Case CASES[] = {
    {"plain text only", "", 0, 0},
    {"%s|%d|%c", "ab", 7, 'x'},
    {"%s%-4d %cTotal: %-5s|%5d|", "\x1b[1;33m", -42, 'q'},
    {"%-31s|%d|%c|%5s", "General", 0, 'z'},
    {"%s%d|%-3c|%3s|%-12d", "", INT_MIN, 'm'},
    {"%s%10d|%-10c", "", INT_MAX, 'n'},
    {"%s %d%%done %5c%-3s|", "name", 0, 'k'},
    {"%s", "a string longer than the room the smaller cases leave for it", 0, 0},
    {"\r\n%s\r\n", "\xcd\xba\xff", 0, 0},
    {"%-5s|%d|%c|", "exactly", 12, '\0'},
    // Not done here: handed on whole.
    {"%s|%05d|%c", "zero flag", 9, 'a'},
    {"%.3s|%d|%c", "precision", 9, 'a'},
    {"%s|%x|%c", "hex", 255, 'a'},
    {"%s|%1234d|%c", "wide", 1, 'a'},
    {"%s|%05d|%c|", "nul", 9, '\0'},
};

TEST(Dformat, AsVsnprintfWhateverTheRoom) {
  for (const Case& c : CASES) {
    for (size_t room : {size_t{1}, size_t{2}, size_t{5}, size_t{13}, size_t{40}, size_t{256}}) {
      EXPECT_EQ(ours(room, c.format, c.s, c.d, c.c, c.s, c.d, c.c), libc(room, c.format, c.s, c.d, c.c, c.s, c.d, c.c))
          << "format \"" << c.format << "\" room " << room;
    }
  }
}

}  // namespace
