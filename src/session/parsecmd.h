// The area command parser: area numbers, ranges and counts typed at the
// prompt, or the single number of the M= and CHANGEAREA forms.
#pragma once

#include <cstdint>

inline constexpr int16_t REQ_NONE = -2;
inline constexpr int16_t REQ_CHOSEN = -1;
inline constexpr int32_t MAX_COUNT = 16000;

enum : int16_t { PS_DONE = 1, PS_AREA = 2, PS_RANGEEND = 3, PS_COUNT = 4, PS_SINGLE = 5 };
enum : int16_t { ERR_NONE = 0, ERR_BADAREA = 1, ERR_BADFORMAT = 2, ERR_BADRANGE = 3, ERR_BADCOUNT = 4 };

// The message format of each error code (index 1 to 4), with one %s for
// the colour.
extern const char* const CommandErrors[5];

// The number of the single-number form, read in full.
extern int64_t CmdValue;

int16_t parsecommand(const char* text);
