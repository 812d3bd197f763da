// Area records, message counts and last-read pointers. Every call goes to
// the files afresh; only the names in a directory, by which a header file
// spelled in another letter case is found, may be kept for one pass of the
// session over the areas (plat::keeplistings).
#pragma once

#include <cstdint>

#include "support/gfile.h"

// The areas the session can address: 1 to this. Areas above 1024, and
// above 16 * (N / 16) when N is no multiple of 16, have no place in the
// per-area tables or in LASTCOMB.BBS and count as absent.
uint16_t areacount();      // min(N, 1024): the bound for area numbers
bool areaaddressable(int a);  // 1 <= a <= areacount() and a has a LASTCOMB place

// A pass over the areas (a run of the list up to its next stop, one
// command) begins, or goes on: at its beginning, LASTCOMB.BBS and
// MESSAGES.HBX are followed to the files their names reach now (gfollow),
// and directory listings are kept until areapassend().
void areapass();
void areapassend();

void readarea(CheckedFile* file, int a, uint8_t* record);
uint16_t countmsgs(int a);
uint16_t readlastread(CheckedFile* file, int a, uint16_t u);
// The file is followed to the one its name reaches first, so the value
// lands in the file the host reads. A value with no place is not written.
void writelastread(CheckedFile* file, int a, uint16_t value, uint16_t u);
// The same at a place lastreadat gave, without following the file: for a
// caller that has just followed it (followfile), so that what it logs names
// the file the value goes to.
void storelastread(CheckedFile* file, int32_t pos, uint16_t value);
// Follows the file to the one its name reaches now (gfollow), with a log
// line when that is another.
void followfile(CheckedFile* file);
// The byte of caller u's value of area a in LASTCOMB.BBS; -1 when it has no
// place (an area that is not addressable, a record past 32-bit positions).
int32_t lastreadat(int a, uint16_t u);
