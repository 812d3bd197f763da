// The sysop's key decoder over arbitrary bytes at arbitrary times.
//
// Input: pairs of bytes, the first the milliseconds since the byte before,
// the second the byte the terminal sent. After each byte the console's
// look is made (release at the same time); at the end one look after the
// hold.
//
// Checked: wait() is -1 exactly when nothing is held and never more than
// the hold; an extended key (0 and its scan code) comes out whole from the
// byte that finishes it; a look once the hold is over leaves nothing held.
#include <deque>

#include "fuzzsupport.h"
#include "platform/keydecoder.h"

namespace {

void checkwait(const plat::KeyDecoder& decoder, uint64_t now) {
  const int wait = decoder.wait(now);
  if ((wait == -1) != (decoder.state() == plat::KD_NORMAL)) fuzz::fail("wait disagrees with the state");
  if (wait < -1 || wait > static_cast<int>(plat::ESC_HOLD_MS)) fuzz::fail("wait beyond the hold");
}

// Every 0 comes with its scan code, a typed NUL's too (0 and 3).
void checkwhole(const std::deque<uint8_t>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    if (i + 1 == keys.size() || keys[i + 1] == 0) fuzz::fail("an extended key split");
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::KeyDecoder decoder;
  std::deque<uint8_t> keys;
  uint64_t now = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    now += data[i];
    decoder.input(&data[i + 1], 1, now, keys);
    decoder.release(now, keys);
    checkwhole(keys);
    checkwait(decoder, now);
    keys.clear();
  }
  now += plat::ESC_HOLD_MS;
  decoder.release(now, keys);
  checkwhole(keys);
  if (decoder.state() != plat::KD_NORMAL || decoder.wait(now) != -1) fuzz::fail("held after the hold");
  return 0;
}
