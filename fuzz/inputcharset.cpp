// Typing in the typist's character set into code page 437 (the sysop's
// keys, a UTF-8 caller's line), over arbitrary bytes in arbitrary reads.
//
// Input: byte 0 chooses the set (bit 0: Latin-1, else UTF-8) and the way
// the rest is cut into reads (the other bits seed the lengths).
//
// Checked: no read gives more bytes than it brought; the bytes below 0x80
// come out exactly as they went in, in order (a key is never lost or made
// up by the decoding); in Latin-1 every byte from 0x80 up counts in
// eightbit(); in UTF-8 each one that comes out comes from a whole sequence,
// never from a stray byte, and what comes out, sent again as UTF-8, comes
// out the same and counts nothing; and how the bytes were cut into reads
// changes nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "platform/line/charset.h"
#include "platform/line/inputcharset.h"

namespace {

plat::InputDecoder decoder(bool latin1) {
  return latin1 ? plat::InputDecoder::latin1() : plat::InputDecoder();
}

std::string ascii(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < 0x80) s += static_cast<char>(p[i]);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool latin1 = (data[0] & 1) != 0;
  unsigned cut = data[0] >> 1;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;

  plat::InputDecoder whole = decoder(latin1);
  std::vector<uint8_t> once(bytes, bytes + n);
  once.resize(whole.input(once.data(), once.size(), once.data()));

  plat::InputDecoder pieces = decoder(latin1);
  std::vector<uint8_t> cutup;
  for (size_t at = 0; at < n;) {
    cut = cut * 1103515245u + 12345u;
    const size_t len = std::min(n - at, static_cast<size_t>(1 + (cut >> 16) % 7));
    std::vector<uint8_t> out(len);
    const size_t got = pieces.input(bytes + at, len, out.data());
    if (got > len) fuzz::fail("a read gave more than it brought");
    cutup.insert(cutup.end(), out.begin(), out.begin() + static_cast<long>(got));
    at += len;
  }

  if (cutup != once || pieces.eightbit() != whole.eightbit()) fuzz::fail("the reads changed the keys");
  if (ascii(once.data(), once.size()) != ascii(bytes, n)) fuzz::fail("a plain byte lost or made up");
  size_t high = 0;
  for (uint8_t b : once) high += b >= 0x80;
  const size_t highin = n - ascii(bytes, n).size();
  if (latin1) {
    if (whole.eightbit() != highin) fuzz::fail("a byte from 0x80 up not counted");
    return 0;
  }
  // A sequence has two bytes at least, all from 0x80.
  if (2 * high > highin) fuzz::fail("a character from a stray byte");
  std::vector<uint8_t> again;
  for (uint8_t b : once) {
    uint8_t coded[plat::CHARSET_SEQ_MAX];
    again.insert(again.end(), coded, coded + plat::charsetencode(plat::CS_UTF8, b, coded));
  }
  plat::InputDecoder retyped;
  again.resize(retyped.input(again.data(), again.size(), again.data()));
  if (again != once) fuzz::fail("a character typed again came out otherwise");
  if (retyped.eightbit() != 0) fuzz::fail("a whole character counted as an eight-bit key");
  return 0;
}
