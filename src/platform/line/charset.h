// The caller's character set: what a byte of the door's output becomes on
// the caller's line. The door thinks in code page 437; a caller whose
// terminal expects UTF-8 (KELDRAN_CHARSET=utf8) gets each byte from 0x80 to
// 0xFF as the UTF-8 form of its CP437 character. Bytes below 0x80 (text,
// CR, LF, ESC and the ANSI sequences) are the same in both. Only the
// caller's line is translated; the sysop's screen keeps its CP437 cells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

enum Charset : uint8_t {
  CS_CP437,  // bytes as they are (the default)
  CS_UTF8,   // 0x80 to 0xFF as UTF-8
};

// The most bytes charsetencode() writes for one byte.
inline constexpr size_t CHARSET_SEQ_MAX = 4;

// KELDRAN_CHARSET: "utf8" (or "utf-8", in any letter case) is CS_UTF8;
// anything else, or unset, is CS_CP437.
Charset charsetfromenv();

// Writes the line form of one byte into out (room for CHARSET_SEQ_MAX);
// returns its length, 1 to 3.
size_t charsetencode(Charset charset, uint8_t ch, uint8_t* out);

}  // namespace plat
