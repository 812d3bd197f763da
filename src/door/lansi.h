// Local ANSI interpreter: carries out the sequences of the door's output on
// the local screen and writes every other character as it is.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int16_t ANSI_NORMAL = 0;
inline constexpr int16_t ANSI_ESCAPE = 1;
inline constexpr int16_t ANSI_PARAMS = 2;
inline constexpr unsigned ANSI_COLLECT = 80;

struct AnsiParserState {
  int16_t state = ANSI_NORMAL;
  char collected[ANSI_COLLECT] = {};
  int16_t length = 0;
  int16_t savedcol = 0;
  int16_t savedrow = 0;
  int16_t bright = 0;
};

extern AnsiParserState AnsiParser;

void lputc(int ch);
// The same as lputc for each of n characters in turn; plain text goes to
// the console a stretch at a time.
void lputrun(const uint8_t* text, size_t n);
