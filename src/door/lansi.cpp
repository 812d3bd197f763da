// Local ANSI interpreter: the few sequences the door itself sends (cursor
// moves, clear screen, clear to end of line, colours, save and restore of
// the cursor) carried out on the local console; anything else is shown as
// the text it is.
//
// Deviations from a full ANSI terminal, on purpose: only the first number
// counts for the moves, an empty SGR parameter (ESC[m) changes nothing,
// and bright stays on until an explicit 0. A sequence with more parameter
// characters than the collect buffer holds keeps its first ones; the rest
// are dropped until its final character.
#include "door/lansi.h"

#include <array>
#include <cstring>

#include "platform/line/ansicodes.h"
#include "platform/console/console.h"

AnsiParserState AnsiParser;

namespace {

using plat::ESC;

constexpr int16_t BRIGHT = 8;
// Room for ESC, "[" and the parameters; the last byte is the NUL.
constexpr int16_t COLLECT_LIMIT = ANSI_COLLECT - 1;
// Larger numbers are no position on any screen; capping them keeps the
// arithmetic sound and the move ignored.
constexpr int NUMBER_CAP = 100000;

// The decimal number at text, up to the first character that is no digit.
int number(const char* text) {
  int n = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (n < NUMBER_CAP) n = n * 10 + (*text - '0');
  return n;
}

// The characters of a sequence's parameters, by value: one look-up a
// character where the parameters of every cursor move are scanned.
constexpr std::array<bool, 256> PARAM_CHARS = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = true;
  table[';'] = true;
  return table;
}();

bool isparam(int ch) { return PARAM_CHARS[static_cast<uint8_t>(ch)]; }

void collect(char c) {
  if (AnsiParser.length < COLLECT_LIMIT) AnsiParser.collected[AnsiParser.length++] = c;
}

// Each parameter of an m sequence on its own, from left to right; the
// first character that is no parameter ends them.
void setcolours(plat::Console& con, const char* params) {
  const char* p = params;
  for (;;) {
    bool digit = *p >= '0' && *p <= '9';
    int value = number(p);
    if (digit && value == 0) {
      AnsiParser.bright = 0;
    } else if (value == 1) {
      AnsiParser.bright = BRIGHT;
    } else if (value >= 30 && value <= 37) {
      // The table goes both ways: ANSI colour number to the console's.
      con.textcolor(plat::PC_TO_ANSI[value - 30] + AnsiParser.bright);
    } else if (value >= 40 && value <= 47) {
      con.textbackground(plat::PC_TO_ANSI[value - 40]);
    }
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != ';') break;
    ++p;
  }
}

// The sequence seq (ESC, "[" and its parameters, length characters in all)
// ended by final. Whatever follows the parameters ends them.
void finalchar(plat::Console& con, int final, const char* seq, int16_t length) {
  const char* params = seq + 2;
  int n = number(params);
  switch (final) {
    case 'A':
      con.gotoxy(con.wherex(), con.wherey() - n);
      break;
    case 'B':
      con.gotoxy(con.wherex(), con.wherey() + n);
      break;
    case 'C':
      con.gotoxy(con.wherex() + n, con.wherey());
      break;
    case 'D':
      con.gotoxy(con.wherex() - n, con.wherey());
      break;
    case 'H': {
      const char* semi = params;
      while (*semi >= '0' && *semi <= '9') ++semi;
      int column = *semi == ';' ? number(semi + 1) : 0;
      con.gotoxy(column, n);
      break;
    }
    case 'J':
      // Clearing puts the cursor at the window's top left.
      con.clrscr();
      break;
    case 'K':
      con.clreol();
      break;
    case 'm':
      setcolours(con, params);
      break;
    case 's':
      AnsiParser.savedcol = static_cast<int16_t>(con.wherex());
      AnsiParser.savedrow = static_cast<int16_t>(con.wherey());
      break;
    case 'u':
      con.gotoxy(AnsiParser.savedcol, AnsiParser.savedrow);
      break;
    default:
      for (int16_t i = 0; i < length; ++i) con.putch(static_cast<unsigned char>(seq[i]));
      con.putch(final);
      break;
  }
}

// One character in the state the parser is in.
void step(plat::Console& con, int ch) {
  switch (AnsiParser.state) {
    case ANSI_NORMAL:
      if (ch == ESC) {
        AnsiParser.length = 0;
        collect(static_cast<char>(ESC));
        AnsiParser.state = ANSI_ESCAPE;
      } else if (ch == '\n') {
        con.putch('\n');
        con.putch('\r');
      } else {
        con.putch(ch);
      }
      break;
    case ANSI_ESCAPE:
      if (ch == '[') {
        collect('[');
        AnsiParser.state = ANSI_PARAMS;
      } else {
        con.putch(ESC);
        con.putch(ch);
        AnsiParser.state = ANSI_NORMAL;
      }
      break;
    case ANSI_PARAMS:
      if (isparam(ch)) {
        collect(static_cast<char>(ch));
      } else {
        AnsiParser.collected[AnsiParser.length] = '\0';
        finalchar(con, ch, AnsiParser.collected, AnsiParser.length);
        AnsiParser.state = ANSI_NORMAL;
      }
      break;
  }
}

// A sequence that lies whole in the run (ESC, "[", parameters that fit
// the collect buffer, the final character) is carried out in one go,
// leaving the parser as the characters one by one would. Returns where the
// run goes on, or nullptr when the sequence must go character by character.
const uint8_t* wholesequence(plat::Console& con, const uint8_t* text, const uint8_t* end) {
  if (end - text < 3 || text[1] != '[') return nullptr;
  const uint8_t* final = text + 2;
  while (final < end && isparam(*final)) ++final;
  if (final == end || final - text > COLLECT_LIMIT) return nullptr;
  const auto length = static_cast<int16_t>(final - text);
  std::memcpy(AnsiParser.collected, text, static_cast<size_t>(length));
  AnsiParser.length = length;
  finalchar(con, *final, reinterpret_cast<const char*>(text), length);
  return final + 1;
}

}  // namespace

void lputc(int ch) { step(plat::console(), ch & 0xFF); }

void lputrun(const uint8_t* text, size_t n) {
  plat::Console& con = plat::console();
  const uint8_t* const end = text + n;
  while (text < end) {
    switch (AnsiParser.state) {
      case ANSI_NORMAL: {
        // Plain text runs up to the next ESC or line feed.
        const uint8_t* plain = text;
        const void* esc = std::memchr(text, ESC, static_cast<size_t>(end - text));
        const uint8_t* stop = esc ? static_cast<const uint8_t*>(esc) : end;
        const void* lf = std::memchr(text, '\n', static_cast<size_t>(stop - text));
        text = lf ? static_cast<const uint8_t*>(lf) : stop;
        if (text > plain) con.putrun(plain, static_cast<size_t>(text - plain));
        if (text == end) break;
        if (*text == ESC) {
          if (const uint8_t* after = wholesequence(con, text, end)) {
            text = after;
            break;
          }
        }
        step(con, *text++);
        break;
      }
      case ANSI_PARAMS:
        // The parameters in one go; the final character ends the sequence.
        while (text < end && isparam(*text)) collect(static_cast<char>(*text++));
        if (text < end) step(con, *text++);
        break;
      default:
        step(con, *text++);
        break;
    }
  }
}
