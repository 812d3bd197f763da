// The caller's character set, through the CP437 table the console uses.
#include "platform/line/charset.h"

#include <strings.h>

#include <cstdlib>

#include "platform/line/cp437.h"

namespace plat {

Charset charsetfromenv() {
  const char* value = std::getenv("KELDRAN_CHARSET");
  if (value != nullptr && (strcasecmp(value, "utf8") == 0 || strcasecmp(value, "utf-8") == 0))
    return CS_UTF8;
  return CS_CP437;
}

size_t charsetencode(Charset charset, uint8_t ch, uint8_t* out) {
  // Below 0x80 the table would turn control bytes into the PC's glyphs;
  // on the line they must stay control bytes.
  if (charset == CS_CP437 || ch < 0x80) {
    out[0] = ch;
    return 1;
  }
  return cp437toutf8(ch, reinterpret_cast<char*>(out));
}

}  // namespace plat
