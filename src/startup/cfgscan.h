// The configuration file reader: one key and value per call, keeping its
// state between calls.
#pragma once

#include <cstdint>

enum : int16_t { CFS_CLOSED = 0, CFS_OPEN = 1, CFS_PENDING = 2, CFS_FINISHED = 3 };
enum : int16_t {
  CF_ILLEGAL = -1, CF_NOVALUE = -2, CF_END = -3, CF_READERR = -4,
  CF_OPENERR = -5, CF_NONAME = -6, CF_SKIPPED = -7,
};

inline constexpr unsigned CF_LINE_SIZE = 512;
inline constexpr unsigned CF_VALUE_SIZE = 128;

// value must hold CF_VALUE_SIZE bytes; longer texts are shortened.
int16_t cfgscan(const char* const* keys, const char* filename, char* value, int ignorecase);
// The error number of the last failed open or read (for the messages).
int cfgerror();
// True when the text of the last result was cut to fit the value buffer.
bool cfgcut();
