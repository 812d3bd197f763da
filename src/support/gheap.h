// Checked heap: every allocation and release of the program. Nothing here
// returns an error: a failure writes one message, dumps the heap and ends
// the program with exit code 1.
#pragma once

#include <cstdint>

void* gmalloc(uint16_t count, uint16_t size);
void gfree(void* block);
void gheapdump(const char* tag);
