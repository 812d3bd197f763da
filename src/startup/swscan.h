// The switch scanner: one switch or argument per call, keeping its state
// between calls.
#pragma once

#include <cstdint>

enum : int16_t { SWS_START = 0, SWS_SCAN = 1, SWS_DONE = 2, SWS_PENDING = 3, SWS_PENDING_DONE = 4 };
enum : int16_t { SW_ARGUMENT = -1, SW_BADSWITCH = -2, SW_NEXTARG = -3, SW_EXTRA = -4 };

inline constexpr unsigned SW_VALUE_SIZE = 128;

extern const char* const SwitchNames[];

// value must hold SW_VALUE_SIZE bytes.
int16_t swscan(const char* const* names, const char* text, char* value, int ignorecase);
