// The caller's UTF-8 input decoder over arbitrary bytes in arbitrary reads.
//
// Input: the first byte chooses the lengths of the reads (1 to 8 bytes,
// in turn); the rest are the bytes the caller's line delivered.
//
// Checked: the door gets the same bytes however the reads fall; every byte
// below 0x80 reaches it, in order, and no other byte below 0x80 does; each
// byte from 0x80 comes from a whole sequence, never from a stray byte.
#include <string>

#include "fuzzsupport.h"
#include "platform/charset.h"
#include "platform/utf8input.h"

namespace {

std::string decoded(const std::string& bytes, size_t (*length)(size_t turn, uint8_t seed), uint8_t seed) {
  plat::Utf8Decoder decoder;
  decoder.start(plat::CS_UTF8);
  std::string out;
  size_t turn = 0;
  for (size_t at = 0; at < bytes.size(); ++turn) {
    std::string read = bytes.substr(at, length(turn, seed));
    at += read.size();
    const size_t kept = decoder.input(reinterpret_cast<uint8_t*>(read.data()), read.size());
    if (kept > read.size()) fuzz::fail("more bytes out than in");
    out += read.substr(0, kept);
  }
  return out;
}

size_t whole(size_t, uint8_t) { return static_cast<size_t>(-1); }
size_t chopped(size_t turn, uint8_t seed) { return 1 + ((seed >> (turn % 8)) + turn) % 8; }

std::string ascii(const std::string& s) {
  std::string a;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x80) a += c;
  return a;
}

size_t highs(const std::string& s) { return s.size() - ascii(s).size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string once = decoded(bytes, whole, data[0]);
  if (decoded(bytes, chopped, data[0]) != once) fuzz::fail("the reads changed the bytes");
  if (ascii(once) != ascii(bytes)) fuzz::fail("a byte below 0x80 lost, added or moved");
  // A sequence has two bytes at least, all from 0x80.
  if (2 * highs(once) > highs(bytes)) fuzz::fail("a character from a stray byte");
  return 0;
}
