// The character set the sysop's terminal types in, as the locale names it
// (LC_ALL, LC_CTYPE or LANG): UTF-8, or an eight-bit set. Read without
// changing the program's own locale, which stays "C", so the character
// tests of paths and the parsers never depend on the sysop's settings.
#pragma once

#include "platform/line/inputcharset.h"

namespace plat {

// Whether a locale name ("en_GB.UTF-8", "C.utf8", "C") or a code set name
// ("UTF-8", "ISO-8859-1") stands for UTF-8.
bool utf8name(const char* name);

// Whether the sysop's locale is UTF-8: the code set of the locale the
// environment names, or, when that locale is not installed, its name.
bool localeutf8();

// The decoder for the sysop's keys: UTF-8, or the locale's eight-bit set;
// Latin-1 where the locale is plain ASCII (as "C" is) or leaves a byte
// without a character.
InputDecoder sysopinput();

}  // namespace plat
