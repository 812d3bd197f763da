// Command-line switches: the mode flags, the M= area and the G= letter.
#pragma once

#include <cstdint>

inline constexpr uint16_t MODE_AREA = 0x01;
inline constexpr uint16_t MODE_GROUP = 0x02;
inline constexpr uint16_t MODE_ALL = 0x04;
inline constexpr uint16_t MODE_CHANGEAREA = 0x08;
inline constexpr uint16_t MODE_RESCAN = 0x10;
inline constexpr uint16_t MODE_NOLOCK = 0x80;

extern uint16_t ModeFlags;
extern int16_t AreaNumber;
extern char GroupLetter;

// The drive and directory of the program's own path, from the switch phase
// (the executable's directory when that path has none).
extern char ProgramDrive[8];
extern char ProgramDir[4096];

// A decimal number as the system reads one: leading white space, one sign,
// digits up to the first other character, wrapped to 16 bits.
int16_t readdecimal(const char* text);

void usage();
void switchphase(int argc, char** argv);
