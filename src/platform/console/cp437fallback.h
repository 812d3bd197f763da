// CP437 on a sysop terminal that does not take UTF-8. The PC's box drawing
// goes through the terminal's line-drawing set (the VT100 special graphics
// that terminfo's acsc maps) where the set has the glyph: the set has single
// lines only, so a double or mixed line is drawn single. Every other glyph,
// and every glyph on a terminal without the set, is its nearest plain ASCII
// character (+ for corners, tees and crosses, - and | for lines, the base
// letter of an accented one).
#pragma once

#include <cstdint>

namespace plat {

// The VT100 line-drawing letter that draws the CP437 glyph ('q' a
// horizontal line, 'l' an upper left corner, ...), or 0 when the set has
// none for it.
char cp437linedraw(uint8_t ch);

// The nearest printable ASCII character (0x20 to 0x7E) of the CP437 glyph;
// the printable ASCII range is itself.
char cp437plain(uint8_t ch);

}  // namespace plat
