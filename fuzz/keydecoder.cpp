// The sysop's key decoder over arbitrary bytes at arbitrary times.
//
// Input: pairs of bytes, the first the milliseconds since the byte before
// (0: the same read as the byte before), the second the byte the terminal
// sent. After each read the console's look is made (release at the same
// time); where a key is held and the hold ends before the next read, the
// console looks when it ends, as its idle wait does; at the end, once more
// when the hold ends.
//
// Checked: wait() is -1 exactly when nothing is held and never more than
// the hold; nothing held is let go before its time, and a look when it is
// due leaves nothing held, a lone ESC coming out as the ESC key; every key
// is one a PC keyboard gives, and comes out whole from the read that
// finishes it; the same bytes at the same times, read a byte at a time,
// give the same keys.
#include <cstdint>
#include <deque>

#include "fuzzsupport.h"
#include "platform/console/keydecoder.h"

namespace {

constexpr uint8_t ESC = 27;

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

void checkwait(const plat::KeyDecoder& decoder, uint64_t now) {
  const int wait = decoder.wait(now);
  if ((wait == -1) != (decoder.state() == plat::KD_NORMAL)) fuzz::fail("wait disagrees with the state");
  if (wait < -1 || wait > static_cast<int>(plat::ESC_HOLD_MS)) fuzz::fail("wait beyond the hold");
}

// The look when the hold of what was held at the last look ends, if that
// comes before next: not a moment sooner, and then nothing is held.
void holdends(plat::KeyDecoder& decoder, uint64_t last, uint64_t next, std::deque<uint8_t>& keys) {
  const int wait = decoder.wait(last);
  if (wait < 0 || last + static_cast<uint64_t>(wait) > next) return;
  const uint64_t due = last + static_cast<uint64_t>(wait);
  const plat::KeyState held = decoder.state();
  const size_t before = keys.size();
  if (due > last) {
    decoder.release(due - 1, keys);
    if (keys.size() != before || decoder.state() != held) fuzz::fail("a held key let go before its time");
  }
  decoder.release(due, keys);
  if (decoder.state() != plat::KD_NORMAL) fuzz::fail("held after the hold");
  if (held == plat::KD_ESCAPE && (keys.size() != before + 1 || keys.back() != ESC))
    fuzz::fail("a lone ESC not the ESC key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::KeyDecoder decoder, bytewise;
  std::deque<uint8_t> keys, all, single;
  uint64_t now = 0;
  for (size_t i = 0; i + 1 < size;) {
    const uint64_t at = now + data[i];
    holdends(decoder, now, at, keys);
    holdends(bytewise, now, at, single);
    checkkeys(keys);
    all.insert(all.end(), keys.begin(), keys.end());
    keys.clear();
    now = at;
    // One read: this byte and those after it with no time between.
    uint8_t read[64];
    size_t n = 0;
    do {
      read[n++] = data[i + 1];
      i += 2;
    } while (n < sizeof read && i + 1 < size && data[i] == 0);
    decoder.input(read, n, now, keys);
    decoder.release(now, keys);
    for (size_t k = 0; k < n; ++k) bytewise.input(&read[k], 1, now, single);
    bytewise.release(now, single);
    checkkeys(keys);
    checkwait(decoder, now);
    all.insert(all.end(), keys.begin(), keys.end());
    keys.clear();
  }
  holdends(decoder, now, now + plat::ESC_HOLD_MS, keys);
  holdends(bytewise, now, now + plat::ESC_HOLD_MS, single);
  checkkeys(keys);
  all.insert(all.end(), keys.begin(), keys.end());
  if (decoder.state() != plat::KD_NORMAL) fuzz::fail("held after the hold");
  if (all != single) fuzz::fail("the split of the reads changed the keys");
  return 0;
}
