// A caller's edit keys (CallerEditKeys) over arbitrary bytes at arbitrary
// times, read as keyreplay.h sets out and with its checks.
//
// Checked besides: no DEL ever reaches the door; the door never gets more
// key bytes than the caller sent; and without an ESC among them every byte
// arrives as sent, DEL as Backspace: nothing a caller types outside a
// sequence is lost or changed.
#include <cstdint>
#include <deque>

#include "fuzzsupport.h"
#include "keyreplay.h"

namespace {

constexpr uint8_t ESC = 27;
constexpr uint8_t DEL = 0x7F;
constexpr uint8_t BACKSPACE = 8;

void nodel(const std::deque<uint8_t>& keys) {
  for (uint8_t k : keys)
    if (k == DEL) fuzz::fail("a DEL reached the door");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::deque<uint8_t> keys = fuzz::replaykeys(data, size, plat::KS_CALLER, nodel);
  std::deque<uint8_t> sent;
  bool escaped = false;
  for (size_t i = 1; i < size; i += 2) {
    sent.push_back(data[i] == DEL ? BACKSPACE : data[i]);
    escaped = escaped || data[i] == ESC;
  }
  if (keys.size() > sent.size()) fuzz::fail("more keys than bytes sent");
  if (!escaped && keys != sent) fuzz::fail("a byte outside a sequence changed");
  return 0;
}
