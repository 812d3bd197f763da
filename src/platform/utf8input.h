// The caller's input in the door's character set: a caller whose terminal
// speaks UTF-8 (KELDRAN_CHARSET=utf8) sends each character as its UTF-8
// sequence, while the door takes keys as code page 437 bytes.
//
// Principles of operation:
// - input() takes the bytes of one read (after the telnet filter) and keeps
//   the door's bytes, in place: a byte below 0x80 passes as it is, a whole
//   sequence becomes the CP437 byte of its character (0x80 to 0xFF).
// - A character code page 437 lacks, and a malformed sequence (a stray
//   continuation byte, a lead byte cut short, an overlong form, a
//   surrogate, a code point above U+10FFFF), are dropped whole: no byte of
//   them ever reaches the door. The byte that cuts a sequence short is
//   judged on its own, so Enter after half a character is still Enter.
// - A sequence split across reads carries on at the next read, since the
//   decoder's state lives here; a byte below 0x80 is never held back.
// - Only 0x80 to 0xFF are looked up: the PC's glyphs for the control bytes
//   (a note for 0x0D, a smile for 0x01) are screen cells, never keys.
// - With CS_CP437 every byte passes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/charset.h"

namespace plat {

enum Utf8State : uint8_t {
  U8_CHAR,  // between characters
  U8_TAIL,  // inside a sequence: continuation bytes owed
};

class Utf8Decoder {
public:
  void start(Charset charset);
  // Decodes the n bytes of buf in place; returns how many are left at its
  // start.
  size_t input(uint8_t* buf, size_t n);
  Utf8State state() const { return state_; }

private:
  bool lead(uint8_t b);

  bool on_ = false;
  Utf8State state_ = U8_CHAR;
  uint32_t code_ = 0;   // the code point so far
  unsigned owed_ = 0;   // continuation bytes still to come
  uint8_t low_ = 0x80;  // the range the next continuation byte must lie in
  uint8_t high_ = 0xBF;
};

}  // namespace plat
