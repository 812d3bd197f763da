// Console input and output routing between the local screen and keyboard
// and the caller's line, decided by the channel bits of IoState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/line/keys.h"

inline constexpr unsigned DOUT_BUFFER = 1024;
inline constexpr unsigned LOUT_BUFFER = 256;
inline constexpr unsigned EXTKEY_PAUSE_MS = 50;

// Line ends on the caller's line. The local screen goes back to the left
// edge on a line feed; many a caller's terminal does not, so the door's
// text reaches the caller with a CR before every LF whose byte before it
// was no CR. The chat places its cursor itself and clears CallerTextOut
// while it draws, so its bytes go as they are.
extern bool CallerTextOut;
extern uint8_t CallerLastByte;  // the byte last handed to the caller's line

void dgetkey(int16_t* sysopkey, int16_t* callerkey);
// Takes the first of the given extended keys that waits at the local
// keyboard out of its keys and returns it, leaving every other key to be
// read in its turn; KEY_NONE when none of them waits. For the waits that
// must still serve the sysop's hot keys.
int16_t dtakekey(std::initializer_list<int16_t> keys);
int dkbhit();
int dgetch();
void dputc(int ch);
// The same as dputc for each of n bytes in turn, sent as one run to each
// side: the local screen first, then the caller's line.
void dwrite(const uint8_t* bytes, size_t n);
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void lprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
