// Code page 437: the PC's character set, mapped to Unicode code points so
// the sysop's terminal shows the screen as the PC would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// The Unicode code point of the CP437 byte (all 256 are mapped: 0 is a
// blank, 1 to 31 and 127 the PC's graphic glyphs, 128 to 255 the accented
// letters, box drawing, Greek and mathematical signs).
char32_t cp437tounicode(uint8_t ch);

// Writes the UTF-8 form of the CP437 byte into out (room for 4 bytes);
// returns the number of bytes written (1 to 3).
size_t cp437toutf8(uint8_t ch, char* out);

// The CP437 byte from 128 to 255 that shows the code point u (from 0x80
// up), or -1 when code page 437 has no such character.
int cp437fromunicode(char32_t u);

}  // namespace plat
