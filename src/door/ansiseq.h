// ANSI sequences and colour strings: the shortest colour change from
// tables built once at start-up, and the cursor sequences.
#pragma once

#include <cstdint>

void ansiinit();
const char* ansicolour(int16_t foreground, int16_t background);
char* ansileft(char* buffer, int16_t n);
char* ansiright(char* buffer, int16_t n);
char* ansigoto(char* buffer, int16_t column, int16_t row);
char* ansiclreol(char* buffer);
