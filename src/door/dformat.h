// Formatting of the door's texts into a buffer, as vsnprintf does it. The
// conversions the session's texts are made of (%s, %d and %c, each with an
// optional '-' flag and width, and %%) are done here directly: a report
// or list line is formatted for every area, and the C library's general
// machinery costs more than the line's file calls. Any other format goes
// to vsnprintf.
#pragma once

#include <cstdarg>
#include <cstddef>

// As vsnprintf(out, room, format, args) with room > 0: the text cut to
// room - 1 characters, then its NUL. Returns the length written.
size_t dformat(char* out, size_t room, const char* format, va_list args);
