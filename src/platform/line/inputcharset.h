// Typing in a character set of the typist's, decoded into code page 437:
// the sysop's keys in the terminal's own set, before the key decoder
// (keydecoder.h) sees them, and a UTF-8 caller's line
// (KELDRAN_CHARSET=utf8) after the telnet filter. A letter typed as é is
// the PC's é (0x82) to the door.
//
// Principles of operation:
// - Bytes in, bytes out; the decoder touches no descriptor and reads no
//   locale: the character set is given when it is made.
// - Bytes below 0x80 pass as they are: text, control bytes and the escape
//   sequences of the terminal's keys are the same in every set taken here.
//   Only code points from 0x80 up are looked up, so the PC's glyphs for the
//   control bytes (a note for 0x0D, a smile for 0x01), which are screen
//   cells, never become keys.
// - UTF-8: a whole sequence becomes the CP437 byte of its code point. A
//   character code page 437 lacks, an overlong form, a surrogate, a code
//   point past U+10FFFF and a stray byte are dropped whole: no byte of them
//   ever reaches the door. A sequence cut short by a byte that does not
//   continue it is dropped, and that byte starts afresh, so Enter after half
//   a character is still Enter. A sequence split between two reads is
//   carried over; a byte below 0x80 is never held back.
// - An eight-bit set (Latin-1, or the locale's own): each byte from 0x80
//   up is the code point the set's table gives it, then as above.
// - eightbit() counts what tells of a terminal that sends Alt+letter as the
//   letter with its eighth bit set. In an eight-bit set that is every
//   character from 0x80 up, kept or dropped, even Alt-C (0xE3, ã, which
//   CP437 lacks). In UTF-8 it is every byte, or sequence cut short, that
//   cannot be UTF-8: a whole character is a letter typed, whether CP437
//   has it or not, and tells nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plat {

enum InputState : uint8_t {
  IN_NEXT,      // between characters
  IN_SEQUENCE,  // inside a UTF-8 sequence
};

// The code points of the bytes 0x80 to 0xFF of an eight-bit set.
using UpperHalf = std::array<char32_t, 128>;

class InputDecoder {
public:
  // UTF-8.
  InputDecoder() = default;
  // An eight-bit set with the given upper half.
  explicit InputDecoder(const UpperHalf& upper);
  // ISO 8859-1, whose code points are the bytes themselves.
  static InputDecoder latin1();

  // Decodes n bytes into out, which has room for n (it may be in itself:
  // no character grows); returns the bytes written.
  size_t input(const uint8_t* in, size_t n, uint8_t* out);
  bool utf8() const { return utf8_; }
  unsigned eightbit() const { return eightbit_; }
  InputState state() const { return state_; }

private:
  void feed(uint8_t b, uint8_t* out, size_t& w);  // one byte of UTF-8
  void start(char32_t bits, unsigned more, char32_t least);
  void character(char32_t u, uint8_t* out, size_t& w);

  bool utf8_ = true;
  UpperHalf upper_{};
  InputState state_ = IN_NEXT;
  unsigned need_ = 0;    // continuation bytes still to come
  char32_t code_ = 0;    // the code point so far
  char32_t least_ = 0;   // the least code point of the sequence's length
  unsigned eightbit_ = 0;
};

}  // namespace plat
