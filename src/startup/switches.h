// Command-line switches: the phase that sets the mode flags, the M= area,
// the G= letter and the program's own place (run/runrecords.h).
#pragma once

#include <cstdint>

// A decimal number as the DOS door reads one: leading white space, one sign,
// digits up to the first other character, wrapped to 16 bits.
int16_t readdecimal(const char* text);

void usage();
void switchphase(int argc, char** argv);
