// Checked heap: every allocation and release of the program. Nothing here
// returns an error: a failure writes one message, dumps the heap and ends
// the program with exit code 1.
#pragma once

#include <cstdint>

void* gmalloc(uint16_t count, uint16_t size);
void gfree(void* block);
void gheapdump(const char* tag);

// Memory the C++ run time cannot get (the texts and tables outside the
// checked heap) ends the program as gmalloc's failure does: the memory
// message, the dump and exit code 1, never an abort. Run first thing; a
// reserve taken here is given back to pay for the message.
void gheapguard();
