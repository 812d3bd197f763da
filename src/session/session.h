// The mail-area session: the caller-facing loop.
#pragma once

#include <cstdint>

#include "hostdata/hostimages.h"

enum : int16_t {
  SS_END = 0,
  SS_LIST = 1,
  SS_ENDLIST = 2,
  SS_WAITENTER = 3,
  SS_PROMPT = 4,
  SS_EDIT = 5,
  SS_MORE = 6,
  SS_WAITMORE = 7,
  SS_COMMAND = 8,
};

inline constexpr int INPUT_LINE_MAX = 25;

extern int16_t SessionState;
extern uint16_t CurArea;
extern uint16_t LineCount;
extern bool NonStop;
extern char InputLine[INPUT_LINE_MAX + 1];
extern int16_t InputLen;
extern int16_t InputMax;
extern int16_t SysopKey;
extern int16_t CallerKey;
extern bool AreaAllowed[MAX_AREAS + 1];
extern int16_t AreaRequest[MAX_AREAS + 1];

// Colour numbers of the session's output.
inline constexpr int16_t CLR_BLACK = 0;
inline constexpr int16_t CLR_RED = 1;
inline constexpr int16_t CLR_BLUE = 4;
inline constexpr int16_t CLR_WHITE = 7;
inline constexpr int16_t CLR_BRIGHTGREEN = 10;
inline constexpr int16_t CLR_BRIGHTYELLOW = 11;
inline constexpr int16_t CLR_BRIGHTWHITE = 15;
// Bit 0x80 never equals the colour ansicolour remembers, so that half of
// the sequence is always sent.
inline constexpr int16_t CLR_FORCE_BRIGHTWHITE = 0x8F;
inline constexpr int16_t CLR_FORCE_BLACK = 0x80;

// The colours an area's line shares in the area list and the rescan
// report, all on black: the number, the labels, the counts, the name.
inline constexpr int16_t CLR_AREANUMBER = CLR_BRIGHTYELLOW;
inline constexpr int16_t CLR_AREALABEL = CLR_WHITE;
inline constexpr int16_t CLR_AREACOUNT = CLR_BRIGHTYELLOW;
inline constexpr int16_t CLR_AREANAME = CLR_BRIGHTGREEN;

// A colour slot of the session's output: the ansicolour text when the
// caller has ANSI enabled, else the empty text (ansicolour is not asked).
const char* sessioncolour(int16_t foreground, int16_t background);
// The clear-to-end-of-line slot: ClrEolSeq with ANSI, else empty.
const char* sessionclreol();

void mailsession();
