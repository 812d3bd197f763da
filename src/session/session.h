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

// A colour slot of the session's output: the ansicolour text when the
// caller has ANSI enabled, else the empty text (ansicolour is not asked).
const char* sessioncolour(int16_t foreground, int16_t background);
// The clear-to-end-of-line slot: ClrEolSeq with ANSI, else empty.
const char* sessionclreol();

void mailsession();
