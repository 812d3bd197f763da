#include "hostdata/hostimages.h"

#include <cstring>

#include "support/decimal.h"

uint8_t HostConfig[HOSTCONFIG_SIZE];
uint8_t HostConstants[HOSTCONSTANTS_SIZE];
uint8_t ExitInfo[EXITINFO_SIZE];
uint8_t AreaRecord[AREARECORD_SIZE];

char* pstrtoc(uint8_t* field, size_t room) {
  char* text = reinterpret_cast<char*>(field);
  if (room == 0) return text;
  // The host's length byte is trusted only as far as the field reaches.
  size_t n = field[0];
  if (n > room - 1) n = room - 1;
  bool ended = false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t ch = field[i + 1];
    if (ch == 0) ended = true;
    text[i] = ended ? '\0' : static_cast<char>(ch);
  }
  text[n] = '\0';
  return text;
}

int promptforeground() { return promptcolour() & 15; }

int promptbackground() {
  // The background keeps the sign of the byte: 0x9E gives -7.
  return static_cast<int8_t>(promptcolour()) >> 4;
}

uint32_t lastcombpos(uint16_t n, uint16_t u, uint16_t a) {
  uint32_t blocks = n / LASTCOMB_AREAS_PER_BLOCK;
  uint32_t index = static_cast<uint32_t>(a) - 1;
  return static_cast<uint32_t>(u) * blocks * LASTCOMB_BLOCK_SIZE +
         (index / LASTCOMB_AREAS_PER_BLOCK) * LASTCOMB_BLOCK_SIZE +
         (index % LASTCOMB_AREAS_PER_BLOCK) * 2 + 2;
}

namespace {

// v in decimal with at least width digits, as printf's %.<width>d writes it.
void appenddecimal(std::string& out, int v, int width) {
  char buffer[DECIMAL_ROOM];
  char* const end = buffer + sizeof buffer;
  const auto u = static_cast<uint32_t>(v);
  const char* digits = digitsbefore(v < 0 ? 0u - u : u, end);
  if (v < 0) out += '-';
  for (auto n = end - digits; n < width; ++n) out += '0';
  out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

// "%sAREA%d\\MSGH%3.3d.BBS", built without printf: every list line and
// rescan builds one.
std::string msgheaderpath(const char* msgbase, int a) {
  std::string path;
  path.reserve(std::strlen(msgbase) + 32);
  path += msgbase;
  path += "AREA";
  appenddecimal(path, (a - 1) / 100 + 1, 1);
  path += "\\MSGH";
  appenddecimal(path, a, 3);
  path += ".BBS";
  return path;
}
