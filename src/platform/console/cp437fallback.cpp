// The two fallback tables for CP437 glyphs. See cp437fallback.h.
#include "platform/console/cp437fallback.h"

namespace plat {

namespace {

// The nearest ASCII character of each glyph outside 0x20 to 0x7E, sixteen
// to a row: 0x00 to 0x1F, then 0x80 to 0xFF.
constexpr char LOW[33] =
    " @@*****#o#oodd*"   // 00 blank, faces, suits, bullets, male, female, notes, sun
    "><|!PS-|^v><L-^v";  // 10 triangles, arrows, pilcrow, section, bar, angle
constexpr char HIGH[129] =
    "CueaaaaceeeiiiAA"   // 80 accented letters
    "EaAooouuyOUcLYPf"   // 90 accented letters, cent, pound, yen, peseta, florin
    "aiounNao?--//!<>"   // A0 accented letters, ordinals, signs, fractions, guillemets
    ".:#|++++++|+++++"   // B0 shades, lines, corners and tees
    "++++-++++++++-++"   // C0 corners, tees, lines and crosses
    "+++++++++++#####"   // D0 tees, corners, crosses, blocks
    "aBGpSsutFOOd8fen"   // E0 Greek letters, infinity, intersection
    "=+><||/~o..vn2# ";  // F0 signs, integral halves, degree, dots, root, square

struct LineDraw {
  uint8_t ch;
  char letter;
};

// Single, double and mixed lines alike, and the few other glyphs the set has.
constexpr LineDraw LINEDRAW[] = {
    {0xC4, 'q'}, {0xCD, 'q'},                                                  // horizontal
    {0xB3, 'x'}, {0xBA, 'x'},                                                  // vertical
    {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'}, {0xD6, 'l'},                        // upper left
    {0xBF, 'k'}, {0xBB, 'k'}, {0xB8, 'k'}, {0xB7, 'k'},                        // upper right
    {0xC0, 'm'}, {0xC8, 'm'}, {0xD4, 'm'}, {0xD3, 'm'},                        // lower left
    {0xD9, 'j'}, {0xBC, 'j'}, {0xBE, 'j'}, {0xBD, 'j'},                        // lower right
    {0xC3, 't'}, {0xCC, 't'}, {0xC6, 't'}, {0xC7, 't'},                        // left tee
    {0xB4, 'u'}, {0xB9, 'u'}, {0xB5, 'u'}, {0xB6, 'u'},                        // right tee
    {0xC2, 'w'}, {0xCB, 'w'}, {0xD1, 'w'}, {0xD2, 'w'},                        // top tee
    {0xC1, 'v'}, {0xCA, 'v'}, {0xCF, 'v'}, {0xD0, 'v'},                        // bottom tee
    {0xC5, 'n'}, {0xCE, 'n'}, {0xD8, 'n'}, {0xD7, 'n'},                        // cross
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'},                        // shades, block
    {0x04, '`'}, {0x07, '~'}, {0xF9, '~'}, {0xFA, '~'},                        // diamond, bullets
    {0xF8, 'f'}, {0xF1, 'g'}, {0xF3, 'y'}, {0xF2, 'z'}, {0xE3, '{'}, {0x9C, '}'},  // signs
    {0x1A, '+'}, {0x10, '+'}, {0x1B, ','}, {0x11, ','},                        // right, left
    {0x18, '-'}, {0x1E, '-'}, {0x19, '.'}, {0x1F, '.'},                        // up, down
};

}  // namespace

char cp437linedraw(uint8_t ch) {
  for (const LineDraw& d : LINEDRAW)
    if (d.ch == ch) return d.letter;
  return 0;
}

char cp437plain(uint8_t ch) {
  if (ch < 0x20) return LOW[ch];
  if (ch == 0x7F) return '^';  // the house
  if (ch < 0x80) return static_cast<char>(ch);
  return HIGH[ch - 0x80];
}

}  // namespace plat
