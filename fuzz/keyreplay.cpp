// Timed bytes through a key decoder. See keyreplay.h.
#include "keyreplay.h"

#include "fuzzsupport.h"

namespace fuzz {

namespace {

constexpr uint8_t ESC = 27;

void checkwait(const plat::KeyDecoder& decoder, uint64_t now) {
  const int wait = decoder.wait(now);
  if ((wait == -1) != (decoder.state() == plat::KD_NORMAL)) fail("wait disagrees with the state");
  if (wait < -1 || wait > static_cast<int>(plat::ESC_HOLD_MS)) fail("wait beyond the hold");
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
    if (keys.size() != before || decoder.state() != held) fail("a held key let go before its time");
  }
  decoder.release(due, keys);
  if (decoder.state() != plat::KD_NORMAL) fail("held after the hold");
  if (held == plat::KD_ESCAPE && (keys.size() != before + 1 || keys.back() != ESC))
    fail("a lone ESC not the ESC key");
}

}  // namespace

std::deque<uint8_t> replaykeys(const uint8_t* data, size_t size, plat::KeySide side,
                               void (*check)(const std::deque<uint8_t>& keys)) {
  plat::KeyDecoder decoder(side), bytewise(side);
  std::deque<uint8_t> keys, all, single;
  uint64_t now = 0;
  const auto look = [&] {
    check(keys);
    all.insert(all.end(), keys.begin(), keys.end());
    keys.clear();
  };
  for (size_t i = 0; i + 1 < size;) {
    const uint64_t at = now + data[i];
    holdends(decoder, now, at, keys);
    holdends(bytewise, now, at, single);
    look();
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
    checkwait(decoder, now);
    look();
  }
  holdends(decoder, now, now + plat::ESC_HOLD_MS, keys);
  holdends(bytewise, now, now + plat::ESC_HOLD_MS, single);
  look();
  if (decoder.state() != plat::KD_NORMAL) fail("held after the hold");
  if (all != single) fail("the split of the reads changed the keys");
  return all;
}

}  // namespace fuzz
