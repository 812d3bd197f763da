// The keys of a terminal: what it sends for a key, decoded into DOS key
// bytes (a character, or 0 and a scan code). The sysop's keys, as the
// console hands them out; and, with CallerEditKeys, a caller's, as the
// caller's line hands them to the door.
//
// Principles of operation:
// - Bytes and the time they arrived go in, key bytes come out; the decoder
//   touches no descriptor and reads no clock, so the same bytes at the same
//   times always give the same keys.
// - Follows the shape of an ECMA-48 control sequence (ESC [, parameter
//   bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E),
//   SS3 (ESC O) for the cursor and F1 to F4 keys, the xterm and VT220 key
//   sequences (ESC [ 3 ~ is Delete, ESC [ 15 ~ F5, ...), and the Linux
//   console's ESC [ [ A to E for F1 to F5.
// - Deviates where a PC keyboard is the model: ESC and a letter is
//   Alt+letter (0 and the letter's scan code; ESC O held alone is Alt+O);
//   modifier parameters are dropped (ESC [ 1 ; 5 C is Right); a sequence
//   with no key of ours is dropped whole; a control byte inside a sequence
//   (after ESC [, ESC O or ESC [ [ alike) ends it and is a key of its own;
//   DEL is Backspace (8); the byte 0 (Ctrl-Space) is the PC's NUL key, 0
//   and 3, never half of another key.
// - The keys of each prefix are a table of final bytes (of numbers for
//   ESC [ n ~), so every prefix falls back the same way.
// - A caller's keys (KS_CALLER) are those the door acts on, and no other:
//   DEL is Backspace; of the sequences, Left, Right and Delete are the
//   PC's extended keys (as a DOS terminal sends them), and every other is
//   dropped whole, with its parameters; ESC and a letter are the two keys
//   typed, since a caller has no Alt keys; the byte 0 passes as it is (the
//   first half of a DOS terminal's extended key); ESC O held alone comes
//   out as typed.
// - An ESC that nothing follows within ESC_HOLD_MS is the ESC key. The
//   decoder never waits for that: it holds what it has, and release() lets
//   it go at the first call after the time has passed. A sequence cut off
//   by the time-out comes out as the keys that were typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace plat {

inline constexpr unsigned ESC_HOLD_MS = 50;
inline constexpr size_t CSI_PARAM_MAX = 16;  // parameter bytes kept of one sequence

enum KeyState : uint8_t {
  KD_NORMAL,      // between keys
  KD_ESCAPE,      // ESC seen: a sequence, an Alt key or the ESC key
  KD_CSI,         // ESC [ and its parameters
  KD_CSIBRACKET,  // ESC [ [: the Linux console's F1 to F5
  KD_SS3,         // ESC O
};

// Whose terminal the keys come from.
enum KeySide : uint8_t {
  KS_SYSOP,   // the sysop's: every key of a PC keyboard, Alt+letter among them
  KS_CALLER,  // a caller's: the editing keys the door acts on
};

class KeyDecoder {
public:
  explicit KeyDecoder(KeySide side = KS_SYSOP) : side_(side) {}
  // Decodes n bytes that arrived at nowms (milliseconds on any steady
  // count); the key bytes are appended to keys.
  void input(const uint8_t* buf, size_t n, uint64_t nowms, std::deque<uint8_t>& keys);
  // What is held becomes keys when ESC_HOLD_MS have passed since its ESC.
  void release(uint64_t nowms, std::deque<uint8_t>& keys);
  // Milliseconds from nowms until release() lets a held key go (0: now);
  // -1 when nothing is held.
  int wait(uint64_t nowms) const;
  KeyState state() const { return state_; }

private:
  void feed(uint8_t b, uint64_t nowms, std::deque<uint8_t>& keys);
  void plain(uint8_t b, std::deque<uint8_t>& keys) const;
  void broken(uint8_t b, uint64_t nowms, std::deque<uint8_t>& keys);
  void key(uint16_t k, std::deque<uint8_t>& keys) const;
  int number() const;
  void expire(std::deque<uint8_t>& keys);

  KeySide side_;
  KeyState state_ = KD_NORMAL;
  uint8_t params_[CSI_PARAM_MAX] = {};
  size_t nparams_ = 0;
  uint64_t escat_ = 0;  // when the ESC that started what is held came
};

}  // namespace plat
