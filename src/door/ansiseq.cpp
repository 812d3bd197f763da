// ANSI sequences and colour strings. Colour changes come from three tables
// of ready-made sequences built once at start-up; ansicolour hands out only
// the part that differs from what it handed out last.
#include "door/ansiseq.h"

#include <initializer_list>

#include "platform/line/ansicodes.h"
#include "support/decimal.h"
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

// ESC [, the numbers with a ';' between them, the final character and a
// NUL. Written by hand: the cursor sequences go out for every move in the
// chat, and a printf costs many times more.
char* sequence(char* buffer, std::initializer_list<int> numbers, char final) {
  char* p = buffer;
  *p++ = static_cast<char>(ESC);
  *p++ = '[';
  for (const int* n = numbers.begin(); n != numbers.end(); ++n) {
    if (n != numbers.begin()) *p++ = ';';
    p = decimalat(p, *n);
  }
  p[0] = final;
  p[1] = '\0';
  return buffer;
}

}  // namespace

void ansiinit() {
  ColourTables.full = static_cast<char*>(gmalloc(FOREGROUNDS * BACKGROUNDS, FULL_ENTRY));
  ColourTables.foreground = static_cast<char*>(gmalloc(FOREGROUNDS, FORE_ENTRY));
  ColourTables.background = static_cast<char*>(gmalloc(BACKGROUNDS, BACK_ENTRY));
  for (int f = 0; f < FOREGROUNDS; ++f) {
    int bright = f >= BRIGHT_BIT ? 1 : 0;
    for (int b = 0; b < BACKGROUNDS; ++b) {
      sequence(fullentry(f, b), {bright, 30 + f % 8, 40 + b}, 'm');
      if (f == 0) sequence(backentry(b), {40 + b}, 'm');
    }
    sequence(foreentry(f), {bright, 30 + f % 8}, 'm');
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

char* ansileft(char* buffer, int16_t n) { return sequence(buffer, {n}, 'D'); }

char* ansiright(char* buffer, int16_t n) { return sequence(buffer, {n}, 'C'); }

char* ansigoto(char* buffer, int16_t column, int16_t row) { return sequence(buffer, {row, column}, 'H'); }

char* ansiclreol(char* buffer) { return sequence(buffer, {}, 'K'); }
