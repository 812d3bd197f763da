// The sysop's key decoder over arbitrary bytes at arbitrary times, read as
// keyreplay.h sets out and with its checks.
//
// Checked besides: every key is one a PC keyboard gives, and comes out
// whole from the look that finishes it.
#include <cstdint>
#include <deque>

#include "fuzzsupport.h"
#include "keyreplay.h"
#include "platform/line/keydecoder.h"

namespace {

// The second bytes of the extended keys of a PC's enhanced keyboard: Alt
// with Esc, Backspace, the letters, digits and punctuation, Ctrl-@,
// Shift-Tab, the cursor and editing keys alone and with Ctrl and Alt,
// F1 to F12 alone and with Shift, Ctrl and Alt, and the keypad's.
bool pckey(uint8_t scan) {
  switch (scan) {
    case 0x01: case 0x03: case 0x0E: case 0x0F: case 0x1A: case 0x1B: case 0x1C:
    case 0x27: case 0x28: case 0x29: case 0x2B: case 0x37: case 0x4A: case 0x4C: case 0x4E:
      return true;
    default:
      return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
             (scan >= 0x2C && scan <= 0x35) || (scan >= 0x3B && scan <= 0x44) ||
             (scan >= 0x47 && scan <= 0x49) || scan == 0x4B || scan == 0x4D ||
             (scan >= 0x4F && scan <= 0x99) || scan == 0x9B || scan == 0x9D ||
             (scan >= 0x9F && scan <= 0xA6);
  }
}

// A 0 starts an extended key, whose second byte comes with it.
void checkkeys(const std::deque<uint8_t>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    if (i + 1 == keys.size()) fuzz::fail("an extended key split");
    if (!pckey(keys[++i])) fuzz::fail("a key no PC keyboard gives");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::replaykeys(data, size, plat::KS_SYSOP, checkkeys);
  return 0;
}
