// ANSI sequences and colour strings. Colour changes come from three tables
// of ready-made sequences built once at start-up; ansicolour hands out only
// the part that differs from what it handed out last.
#include "door/ansiseq.h"

#include <cstdio>

#include "platform/ansicodes.h"
#include "support/gheap.h"

namespace {

using plat::ESC;

constexpr int FOREGROUNDS = 16;
constexpr int BACKGROUNDS = 8;
constexpr int BRIGHT_BIT = 8;
constexpr unsigned FULL_ENTRY = 11;  // ESC[1;37;47m and its NUL
constexpr unsigned FORE_ENTRY = 8;   // ESC[1;37m and its NUL
constexpr unsigned BACK_ENTRY = 6;   // ESC[47m and its NUL
// No colour has this number, so the first ansicolour yields a full entry.
constexpr int16_t NO_COLOUR = 20;

struct ColourTableSet {
  char* full = nullptr;        // FOREGROUNDS x BACKGROUNDS entries
  char* foreground = nullptr;  // FOREGROUNDS entries
  char* background = nullptr;  // BACKGROUNDS entries
};

ColourTableSet ColourTables;
int16_t LastForeground = NO_COLOUR;
int16_t LastBackground = NO_COLOUR;
const char EmptyText[] = "";

char* fullentry(int f, int b) { return ColourTables.full + (f * BACKGROUNDS + b) * FULL_ENTRY; }
char* foreentry(int f) { return ColourTables.foreground + f * FORE_ENTRY; }
char* backentry(int b) { return ColourTables.background + b * BACK_ENTRY; }

}  // namespace

void ansiinit() {
  ColourTables.full = static_cast<char*>(gmalloc(FOREGROUNDS * BACKGROUNDS, FULL_ENTRY));
  ColourTables.foreground = static_cast<char*>(gmalloc(FOREGROUNDS, FORE_ENTRY));
  ColourTables.background = static_cast<char*>(gmalloc(BACKGROUNDS, BACK_ENTRY));
  for (int f = 0; f < FOREGROUNDS; ++f) {
    int bright = f >= BRIGHT_BIT ? 1 : 0;
    for (int b = 0; b < BACKGROUNDS; ++b) {
      std::snprintf(fullentry(f, b), FULL_ENTRY, "%c[%d;%d;%dm", ESC, bright, 30 + f % 8, 40 + b);
      if (f == 0) std::snprintf(backentry(b), BACK_ENTRY, "%c[%dm", ESC, 40 + b);
    }
    std::snprintf(foreentry(f), FORE_ENTRY, "%c[%d;%dm", ESC, bright, 30 + f % 8);
  }
  LastForeground = NO_COLOUR;
  LastBackground = NO_COLOUR;
}

const char* ansicolour(int16_t foreground, int16_t background) {
  bool forechanged = foreground != LastForeground;
  bool backchanged = background != LastBackground;
  // Reduced with the sign of C's %, as the values are stored; a negative
  // argument is brought into range so the look-up stays inside the table.
  LastForeground = static_cast<int16_t>(((foreground % FOREGROUNDS) + FOREGROUNDS) % FOREGROUNDS);
  LastBackground = static_cast<int16_t>(((background % BACKGROUNDS) + BACKGROUNDS) % BACKGROUNDS);
  if (forechanged && backchanged) return fullentry(LastForeground, LastBackground);
  if (forechanged) return foreentry(LastForeground);
  if (backchanged) return backentry(LastBackground);
  return EmptyText;
}

// The cursor sequences are written by hand: they go out for every move in
// the chat, and a printf costs many times more.
namespace {

char* csi(char* buffer) {
  buffer[0] = static_cast<char>(ESC);
  buffer[1] = '[';
  return buffer + 2;
}

// n in decimal as %d writes it; returns the end.
char* decimal(char* p, int n) {
  unsigned u = static_cast<unsigned>(n);
  if (n < 0) {
    *p++ = '-';
    u = 0u - u;
  }
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

char* finish(char* buffer, char* p, char final) {
  p[0] = final;
  p[1] = '\0';
  return buffer;
}

}  // namespace

char* ansileft(char* buffer, int16_t n) { return finish(buffer, decimal(csi(buffer), n), 'D'); }

char* ansiright(char* buffer, int16_t n) { return finish(buffer, decimal(csi(buffer), n), 'C'); }

char* ansigoto(char* buffer, int16_t column, int16_t row) {
  char* p = decimal(csi(buffer), row);
  *p++ = ';';
  return finish(buffer, decimal(p, column), 'H');
}

char* ansiclreol(char* buffer) { return finish(buffer, csi(buffer), 'K'); }
